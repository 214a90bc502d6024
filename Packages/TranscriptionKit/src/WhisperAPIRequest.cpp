// The transcription request's body and the tolerant-but-typed reading of its JSON answer.
#include "TranscriptionKit/WhisperAPIRequest.hpp"

#include "TranscriptionKit/MultipartFormData.hpp"
#include "TranscriptionKit/TranscriptionError.hpp"

#include "JsonFields.hpp"

#include <nlohmann/json.hpp>

namespace sayvelo::WhisperAPIRequest {
namespace {

// Builds the form that uploads a recording and turns the JSON answer into a TranscriptionResult.
// The two halves share no state. Language and prompt are sent only when they hold text, so an
// empty setting leaves the field out of the form. On the way back, bad syntax, a non-object, a
// field of the wrong kind or absent text all surface as decodingError, so callers handle one error
// type.
void addIfPresent(MultipartFormData &form, std::string_view name,
                  const std::optional<std::string> &value)
{
    if (value && !value->empty()) {
        form.addField(name, *value);
    }
}

} // namespace

MultipartBody multipartBody(std::string_view wav, const TranscriptionOptions &options,
                            std::string_view filename, std::string boundary)
{
    MultipartFormData form(std::move(boundary));
    form.addFile("file", filename, "audio/wav", wav);
    form.addField("model", options.model);
    form.addField("response_format", options.responseFormat);
    addIfPresent(form, "language", options.language);
    addIfPresent(form, "prompt", options.prompt);
    // Taken first because braces evaluate left to right: written inline, contentType() would run
    // after finalize().
    std::string contentType = form.contentType();
    return MultipartBody{form.finalize(), std::move(contentType)};
}

TranscriptionResult parseResponse(std::string_view data)
{
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(data);
    } catch (const nlohmann::json::exception &error) {
        throw TranscriptionError::decodingError(error.what());
    }
    if (!json.is_object()) {
        throw TranscriptionError::decodingError("the response is not a JSON object");
    }
    std::optional<std::string> text;
    TranscriptionResult result;
    try {
        text = JsonFields::optional<std::string>(json, "text");
        result.language = JsonFields::optional<std::string>(json, "language");
        result.duration = JsonFields::optional<double>(json, "duration");
    } catch (const JsonFields::WrongKind &error) {
        throw TranscriptionError::decodingError(error.what());
    }
    // Language and duration may stay unset, but text may not. The test is for a value, not for
    // content.
    if (!text) {
        throw TranscriptionError::decodingError("response missing 'text'");
    }
    result.text = std::move(*text);
    return result;
}

} // namespace sayvelo::WhisperAPIRequest
