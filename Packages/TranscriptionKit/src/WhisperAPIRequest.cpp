// The transcription request's body and the tolerant-but-typed reading of its JSON answer.
#include "TranscriptionKit/WhisperAPIRequest.hpp"

#include "TranscriptionKit/MultipartFormData.hpp"
#include "TranscriptionKit/TranscriptionError.hpp"

#include <nlohmann/json.hpp>

namespace sayvelo::WhisperAPIRequest {
namespace {

void addIfPresent(MultipartFormData &form, std::string_view name,
                  const std::optional<std::string> &value)
{
    if (value && !value->empty()) {
        form.addField(name, *value);
    }
}

// A key that is absent or null is absent; any other value must be of the expected kind.
template <typename Check>
const nlohmann::json *optionalField(const nlohmann::json &object, const char *key, Check isExpected,
                                    const char *expected)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    if (!isExpected(*it)) {
        throw TranscriptionError::decodingError(std::string("the value of '") + key + "' is not " +
                                                expected);
    }
    return &*it;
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
    const auto isString = [](const nlohmann::json &value) { return value.is_string(); };
    const auto isNumber = [](const nlohmann::json &value) { return value.is_number(); };
    const nlohmann::json *text = optionalField(json, "text", isString, "a string");
    const nlohmann::json *language = optionalField(json, "language", isString, "a string");
    const nlohmann::json *duration = optionalField(json, "duration", isNumber, "a number");
    if (!text) {
        throw TranscriptionError::decodingError("response missing 'text'");
    }
    TranscriptionResult result;
    result.text = text->get<std::string>();
    if (language) {
        result.language = language->get<std::string>();
    }
    if (duration) {
        result.duration = duration->get<double>();
    }
    return result;
}

} // namespace sayvelo::WhisperAPIRequest
