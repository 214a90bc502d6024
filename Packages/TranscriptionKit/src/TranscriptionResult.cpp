// JSON form of a batch transcription's result.
#include "TranscriptionKit/TranscriptionResult.hpp"

#include <nlohmann/json.hpp>

namespace sayvelo {

// Writes a result as a JSON object and reads it back, through the two functions nlohmann/json
// looks up by name. Text is required; an absent language or duration is left out, and null reads
// as absent.
void to_json(nlohmann::json &json, const TranscriptionResult &result)
{
    json = nlohmann::json::object();
    json["text"] = result.text;
    if (result.language) {
        json["language"] = *result.language;
    }
    if (result.duration) {
        json["duration"] = *result.duration;
    }
}

void from_json(const nlohmann::json &json, TranscriptionResult &result)
{
    // Decoding into a local leaves the caller's result unchanged when a missing text or a wrong
    // type throws.
    TranscriptionResult decoded;
    decoded.text = json.at("text").get<std::string>();
    if (auto it = json.find("language"); it != json.end() && !it->is_null()) {
        decoded.language = it->get<std::string>();
    }
    if (auto it = json.find("duration"); it != json.end() && !it->is_null()) {
        decoded.duration = it->get<double>();
    }
    result = std::move(decoded);
}

} // namespace sayvelo
