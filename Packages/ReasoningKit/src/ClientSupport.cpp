// Pieces every chat client shares.
#include "ClientSupport.hpp"

#include <Core/Assert.hpp>
#include <Core/SecretScrub.hpp>

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace sayvelo::reasoning {

nlohmann::json parseSchema(const std::string &parametersJSON)
{
    auto parsed = nlohmann::json::parse(parametersJSON, nullptr, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array())) {
        return nlohmann::json::object();
    }
    return parsed;
}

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
    if (*first == '+') {
        ++first;
    }
    double seconds = 0.0;
    const auto [end, error] = std::from_chars(first, last, seconds);
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return seconds;
}

std::string serialiseBody(const nlohmann::json &body)
{
    try {
        return body.dump();
    } catch (const nlohmann::json::exception &error) {
        throw ReasoningError::badRequest(error.what());
    }
}

std::optional<nlohmann::json> parsePayload(std::string_view payload)
{
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

ReasoningError statusError(int status, std::optional<double> retryAfter)
{
    const std::string reason = "HTTP " + std::to_string(status);
    if (status == 401 || status == 403) {
        return ReasoningError::auth(reason);
    }
    if (status == 429) {
        return ReasoningError::rateLimited(retryAfter);
    }
    if (status >= 400 && status <= 499) {
        return ReasoningError::badRequest(reason);
    }
    return ReasoningError::provider(status, reason);
}

ReasoningError withoutSecrets(const ReasoningError &error, std::string_view apiKey)
{
    const std::string text = sayvelo::withoutSecrets(error.text(), {apiKey});
    if (text == error.text()) {
        return error;
    }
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
    case ReasoningError::Kind::NotConfigured:
    case ReasoningError::Kind::RateLimited:
    case ReasoningError::Kind::Cancelled:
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
        throw statusError(status, retryAfter == RetryAfterHeader::Read
                                      ? parseRetryAfter(response->header("Retry-After"))
                                      : std::nullopt);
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
            onPayload(*payload);
        }
    }
}

} // namespace sayvelo::reasoning
