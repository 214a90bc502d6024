// Encoding and decoding of the settings envelope.
#include "SettingsKit/CodableBox.hpp"

#include <cmath>

namespace sayvelo::detail {
namespace {

// encodeEnvelope writes under this name and decodeEnvelope looks it up, so a changed name makes
// envelopes already stored fail to decode. The error texts below spell the name out themselves.
constexpr const char *kValueMember = "value";

} // namespace

// Wraps the value in an object with one member, so true becomes {"value":true} and every setting
// has the same outer shape.
std::string encodeEnvelope(nlohmann::json value)
{
    // dump() would write NaN or infinity as null without an error, and the number would be lost.
    if (value.is_number_float() && !std::isfinite(value.get<double>())) {
        throw SettingsError::encodingFailed("a number that is not finite has no JSON form");
    }
    nlohmann::json envelope = nlohmann::json::object();
    envelope[kValueMember] = std::move(value);
    // dump() throws on a string that is not valid UTF-8.
    try {
        return envelope.dump();
    } catch (const nlohmann::json::exception &error) {
        throw SettingsError::encodingFailed(error.what());
    }
}

nlohmann::json decodeEnvelope(std::string_view bytes)
{
    nlohmann::json envelope;
    try {
        envelope = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::parse_error &error) {
        // The library's own messages quote the bytes it read, which may be a secret.
        throw SettingsError::decodingFailed("the data is not valid JSON (byte " +
                                            std::to_string(error.byte) + ")");
    } catch (const nlohmann::json::exception &) {
        // A number too large for a double, for one.
        throw SettingsError::decodingFailed("the data holds a value out of range");
    }
    // Bare values such as 42 or [1] are valid JSON too and get this far.
    if (!envelope.is_object()) {
        throw SettingsError::decodingFailed("the data is not a JSON object");
    }
    const auto found = envelope.find(kValueMember);
    if (found == envelope.end()) {
        throw SettingsError::decodingFailed("the object has no member \"value\"");
    }
    return std::move(*found);
}

// Names only the JSON type it found, never the content, so a secret cannot reach the message.
void throwWrongKind(const nlohmann::json &found, std::string_view expected)
{
    throw SettingsError::decodingFailed("\"value\" is " + std::string(found.type_name()) +
                                        ", expected " + std::string(expected));
}

} // namespace sayvelo::detail
