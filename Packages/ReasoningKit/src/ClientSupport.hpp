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

/// The deepest nesting of arrays and objects accepted in text from outside. Writing, copying
/// and comparing JSON values recurse once per level, so a deeper answer could exhaust the
/// stack; real payloads stay far below this.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// Whether the arrays and objects of JSON `text` nest at most `limit` deep; one pass, no
/// recursion (brackets inside strings do not count).
bool nestingWithin(std::string_view text, std::size_t limit = kMaxJsonDepth);

/// Parses JSON text from outside; nothing when it is not JSON or nests deeper than
/// `kMaxJsonDepth`.
std::optional<nlohmann::json> parsePayload(std::string_view payload);

/// The JSON object one event payload carries; nothing for an empty payload or "[DONE]". Throws
/// `decoding(reason)` when the payload is not a JSON object.
std::optional<nlohmann::json> parseEventObject(std::string_view payload, const char *reason);

/// Ends a stream whose body closed before the provider's end marker: the answer so far is not
/// a complete one.
ReasoningError streamCutShort();

/// Whether a 429 answer's "Retry-After" header is read.
enum class RetryAfterHeader { Read, Ignored };

/// What a non-2xx answer says: the provider's message and the error it maps to.
struct StatusFailure {
    std::string message;
    ReasoningError error;
};

/// Reads the start of a non-2xx answer's body (at most 4097 bytes) and maps it. The message is
/// the body's "error"."message", else its trimmed text cut to 300 characters, else "HTTP
/// <status>". 401 and 403, and Gemini's "API_KEY_INVALID", are `auth`; a 429 is `rateLimited`
/// with the "Retry-After" header (when read) or Gemini's "RetryInfo" delay and the body's
/// message (none when the body says nothing), except when its code says the quota is used up
/// ("insufficient_quota"), which waiting does not mend: that is `provider`; any other 4xx is
/// `badRequest`; the rest `provider`.
StatusFailure readStatusFailure(HttpResponseStream &response, RetryAfterHeader retryAfter);

/// Sends `request` and returns its response when the status is 2xx; otherwise throws the error
/// of `readStatusFailure`.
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
