// Pieces every chat client shares.
#include "ClientSupport.hpp"

#include <Core/Assert.hpp>
#include <Core/SecretScrub.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Utf8.hpp>

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace sayvelo::reasoning {

// Turns JSON text from a provider into checked values and failed HTTP answers into
// `ReasoningError`s. Outside text goes through `parsePayload`, which measures the nesting before
// the parser runs; the lookup helpers then give null or 0 for a missing or wrongly typed member
// instead of throwing. `openChecked` passes a non-2xx response to `readStatusFailure` and returns
// a good one, whose body `forEachPayload` splits into payloads for `parseEventObject`. Nothing is
// kept between calls, and the pointers the lookups return aim into the JSON they were given, so
// they last only as long as it does.
nlohmann::json parseSchema(const std::string &parametersJSON)
{
    auto parsed = parsePayload(parametersJSON);
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        return nlohmann::json::object();
    }
    // `*parsed` is a member of the optional, so without the move the return would copy the whole
    // tree.
    return std::move(*parsed);
}

// `find` on a value that is not an object yields `end()`, so a wrongly typed parent gives 0 just
// as a missing key does. A number written as 12.0 is stored as floating point and gives 0 too.
std::int64_t integerOrZero(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) {
        return 0;
    }
    return it->get<std::int64_t>();
}

const std::string *stringMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
}

const nlohmann::json *objectMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

std::optional<double> parseRetryAfter(const std::optional<std::string> &value)
{
    if (!value || value->empty() || std::isspace(static_cast<unsigned char>(value->front()))) {
        return std::nullopt;
    }
    // from_chars ignores the process locale, which the GUI toolkit sets from the user's: under a
    // comma-decimal locale strtod would refuse "1.5".
    const char *first = value->data();
    const char *last = first + value->size();
    // `from_chars` accepts a minus sign but no plus, so the plus is stepped over by hand: "+1.5"
    // gives 1.5.
    if (*first == '+') {
        ++first;
    }
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(first, last, seconds);
    // `end` must reach `last`, so "120" gives 120.0 while "120 s" or an HTTP date gives nothing.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return seconds;
}

std::string serialiseBody(const nlohmann::json &body)
{
    // Converting the library's exception here matters to `scrubbingSecrets`, which catches
    // `ReasoningError` alone.
    try {
        return body.dump();
    } catch (const nlohmann::json::exception &error) {
        throw ReasoningError::badRequest(error.what());
    }
}

// A depth counter and two string flags are enough because this is no validator: it does not match
// bracket kinds or notice unclosed ones, and leaves that to the parser. With a limit of 2, "[[["
// fails at its third bracket.
bool nestingWithin(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is passed over unread. So an escaped quote does not
            // end the string, while in a pair of backslashes the second is used up and a quote
            // after it does.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The test for a positive depth keeps a stray closing bracket from wrapping the
            // unsigned counter and upsetting the count for the rest of the text.
            --depth;
        }
    }
    return true;
}

std::optional<nlohmann::json> parsePayload(std::string_view payload)
{
    // This has to come before the parse, so that no tree deeper than the limit is ever built.
    if (!nestingWithin(payload)) {
        return std::nullopt;
    }
    // With exceptions turned off, malformed text, empty text included, comes back as a discarded
    // value.
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

std::optional<nlohmann::json> parseEventObject(std::string_view payload, const char *reason)
{
    // Neither of these is JSON, so they must be sorted out before the parse or an ordinary end
    // marker would be thrown as a decoding error.
    if (payload.empty() || payload == "[DONE]") {
        return std::nullopt;
    }
    auto parsed = parsePayload(payload);
    if (!parsed || !parsed->is_object()) {
        throw ReasoningError::decoding(reason);
    }
    return parsed;
}

ReasoningError streamCutShort()
{
    return ReasoningError::network("the answer ended before it was complete");
}

namespace {

// A JSON body cut off by this limit no longer parses; `readStatusFailure` then finds no error
// object and takes its message from the raw text.
constexpr std::size_t kErrorBodyLimit = 4096;
constexpr std::size_t kErrorMessageCharacters = 300;

// The codes an error body carries: OpenAI's "code" and "type", Google's "status" and the
// "reason" of its error details.
bool hasCode(const nlohmann::json *error, std::string_view code)
{
    if (!error) {
        return false;
    }
    for (const char *key : {"code", "type", "status"}) {
        // A numeric member such as "code": 400 is not a string, so it is passed over and the next
        // key is tried.
        if (const auto *value = stringMember(*error, key); value && *value == code) {
            return true;
        }
    }
    const auto details = error->find("details");
    if (details != error->end() && details->is_array()) {
        for (const auto &detail : *details) {
            if (const auto *reason = stringMember(detail, "reason"); reason && *reason == code) {
                return true;
            }
        }
    }
    return false;
}

// Google's RetryInfo detail: a duration such as "37s" or "1.5s".
std::optional<double> retryInfoDelay(const nlohmann::json *error)
{
    if (!error) {
        return std::nullopt;
    }
    const auto details = error->find("details");
    if (details == error->end() || !details->is_array()) {
        return std::nullopt;
    }
    for (const auto &detail : *details) {
        const auto *type = stringMember(detail, "@type");
        const auto *delay = stringMember(detail, "retryDelay");
        // Only the end of "@type" is compared, since the type name follows a prefix there. The
        // first matching detail decides: "37s" loses its last character and gives 37.0, and a bare
        // "s" gives nothing.
        if (type && type->ends_with("google.rpc.RetryInfo") && delay && delay->ends_with('s')) {
            return parseRetryAfter(delay->substr(0, delay->size() - 1));
        }
    }
    return std::nullopt;
}

} // namespace

StatusFailure readStatusFailure(HttpResponseStream &response, RetryAfterHeader retryAfter)
{
    const int status = response.status();
    std::string text = response.readUpTo(kErrorBodyLimit);
    // Text that is not UTF-8 is dropped whole, which leaves `said` empty and the message as, say,
    // "HTTP 502".
    if (!isValidUtf8(text)) {
        text.clear();
    }
    const auto body = parsePayload(text);
    // Points into `body`, which therefore has to stay alive until the error has been chosen below.
    const nlohmann::json *error = body ? objectMember(*body, "error") : nullptr;
    // What the provider said, if anything; a rate limit carries only that.
    std::string said;
    if (const auto *provided = error ? stringMember(*error, "message") : nullptr) {
        said = *provided;
    } else {
        // Counting graphemes keeps the cut from splitting a visible character. A message taken
        // from the error object is not shortened.
        said = unicode::graphemePrefix(unicode::trimmed(text), kErrorMessageCharacters);
    }
    std::string message = said.empty() ? "HTTP " + std::to_string(status) : said;

    // Called on the spot so that each case can simply return. It reads `message` by reference, so
    // it must finish before `message` is moved into the result.
    auto failure = [&]() -> ReasoningError {
        // Tested before the general 4xx case, because a 400 whose details say "API_KEY_INVALID"
        // would otherwise become `badRequest`.
        if (status == 401 || status == 403 || hasCode(error, "API_KEY_INVALID")) {
            return ReasoningError::auth(message);
        }
        if (status == 429) {
            if (hasCode(error, "insufficient_quota")) {
                return ReasoningError::provider(status, message);
            }
            std::optional<double> delay;
            // A readable header wins over the body: with a header of "5" and a RetryInfo of "37s"
            // the delay is 5 seconds, and with the header ignored it is 37.
            if (retryAfter == RetryAfterHeader::Read) {
                delay = parseRetryAfter(response.header("Retry-After"));
            }
            // The provider's reason tells a limit that passes from one that never will (a
            // request too large for it); without it the user waits and retries in vain.
            return ReasoningError::rateLimited(delay ? delay : retryInfoDelay(error), said);
        }
        if (status >= 400 && status <= 499) {
            return ReasoningError::badRequest(message);
        }
        // Takes the 5xx answers and whatever else lies outside 2xx and 4xx, such as a 302.
        return ReasoningError::provider(status, message);
    }();
    return {std::move(message), std::move(failure)};
}

ReasoningError withoutSecrets(const ReasoningError &error, std::string_view apiKey)
{
    // The qualified name picks the text scrubber of the outer namespace; unqualified, the name
    // would find this function.
    const std::string text = sayvelo::withoutSecrets(error.text(), {apiKey});
    if (text == error.text()) {
        return error;
    }
    // The scrubbed text needs a new error of the same kind, and the status and the retry delay are
    // carried over so that callers can still act on them.
    switch (error.kind()) {
    case ReasoningError::Kind::BadRequest:
        return ReasoningError::badRequest(text);
    case ReasoningError::Kind::Auth:
        return ReasoningError::auth(text);
    case ReasoningError::Kind::Decoding:
        return ReasoningError::decoding(text);
    case ReasoningError::Kind::Network:
        return ReasoningError::network(text);
    case ReasoningError::Kind::Provider:
        return ReasoningError::provider(error.status(), text);
    case ReasoningError::Kind::RateLimited:
        return ReasoningError::rateLimited(error.retryAfter(), text);
    case ReasoningError::Kind::NotConfigured:
    case ReasoningError::Kind::Cancelled:
    case ReasoningError::Kind::OutputLimit:
        return error;
    }
    SAYVELO_UNREACHABLE("unknown reasoning error kind");
}

std::unique_ptr<HttpResponseStream> openChecked(const HttpSession &session,
                                                const HttpRequest &request, std::stop_token stop,
                                                RetryAfterHeader retryAfter)
{
    auto response = session.open(request, stop);
    const int status = response->status();
    if (status < 200 || status > 299) {
        // The body is read while `response` is still open; only the mapped error leaves, not the
        // separate message.
        throw readStatusFailure(*response, retryAfter).error;
    }
    return response;
}

HttpRequest jsonPost(std::string url, std::vector<std::pair<std::string, std::string>> headers,
                     std::string body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    // The caller's headers are appended, not merged, so a second "Content-Type" would stand beside
    // the first.
    request.headers.insert(request.headers.end(), headers.begin(), headers.end());
    request.body = std::move(body);
    return request;
}

void forEachPayload(HttpResponseStream &response,
                    const std::function<void(const std::string &payload)> &onPayload)
{
    const SSEParser parser;
    while (auto line = response.readLine()) {
        if (auto payload = parser.consume(*line)) {
            // An exception from `onPayload` leaves the loop with the rest of the body unread,
            // which is how a client stops a reply early.
            onPayload(*payload);
        }
    }
}

} // namespace sayvelo::reasoning
