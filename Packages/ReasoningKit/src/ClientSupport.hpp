// Pieces every chat client shares: schema parsing, numbers of payloads, status mapping.
#pragma once

#include "ReasoningKit/HttpResponseStream.hpp"
#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/ReasoningError.hpp"
#include "ReasoningKit/ReasoningEventStream.hpp"
#include "ReasoningKit/SSEParser.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sayvelo::reasoning {

/// A tool's `parametersJSON` parsed; an object or array, else an empty object.
nlohmann::json parseSchema(const std::string &parametersJSON);

/// Member `key` of `object` when it is an integral number, else 0.
std::int64_t integerOrZero(const nlohmann::json &object, const char *key);

/// The string member `key` of `object`, or null when it is missing or not a string.
const std::string *stringMember(const nlohmann::json &object, const char *key);
/// The object member `key` of `object`, or null when it is missing or not an object.
const nlohmann::json *objectMember(const nlohmann::json &object, const char *key);

/// A "Retry-After" value as seconds when the whole value is one number, else nothing.
std::optional<double> parseRetryAfter(const std::optional<std::string> &value);

/// Compact JSON text; throws `badRequest` with the serialiser's description when it cannot be
/// written (for instance text that is not UTF-8).
std::string serialiseBody(const nlohmann::json &body);

/// Parses one payload; nothing when it is not JSON.
std::optional<nlohmann::json> parsePayload(std::string_view payload);

/// The error of a non-2xx status whose body is not read: reason "HTTP <status>"; 429 carries
/// `retryAfter`.
ReasoningError statusError(int status, std::optional<double> retryAfter);

/// Whether a 429 answer's "Retry-After" header is read.
enum class RetryAfterHeader { Read, Ignored };

/// Sends `request` and returns its response when the status is 2xx; otherwise throws the
/// `statusError` of the status without reading the body.
std::unique_ptr<HttpResponseStream> openChecked(const HttpSession &session,
                                                const HttpRequest &request, std::stop_token stop,
                                                RetryAfterHeader retryAfter);

/// A POST of a JSON body with the 60-second request time-out.
HttpRequest jsonPost(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                     std::string body);

/// `error` with `apiKey` (and any Bearer or Token credential) removed from its text.
ReasoningError withoutSecrets(const ReasoningError &error, std::string_view apiKey);

/// Runs `exchange`; a `ReasoningError` it throws is thrown again as `withoutSecrets` of it.
/// Providers may echo the request's credentials into an error message, which is then shown,
/// stored and logged.
template <typename Exchange> void scrubbingSecrets(std::string_view apiKey, Exchange &&exchange)
{
    try {
        std::forward<Exchange>(exchange)();
    } catch (const ReasoningError &error) {
        throw withoutSecrets(error, apiKey);
    }
}

/// Feeds every body line through the framing and `onPayload`, until the body ends.
void forEachPayload(HttpResponseStream &response,
                    const std::function<void(const std::string &payload)> &onPayload);

} // namespace sayvelo::reasoning
