// The Responses API client: request body, status check with the error body, event stream.
#include "ReasoningKit/OpenAIReasoner.hpp"

#include "ClientSupport.hpp"
#include "OpenAIResponsesDecoder.hpp"

#include "ReasoningKit/HttpError.hpp"

#include <Core/Log.hpp>
#include <Core/SecretScrub.hpp>

#include <algorithm>
#include <cctype>

namespace sayvelo {
namespace {

const Logger &log()
{
    static const Logger logger = Log::make("OpenAIReasoner");
    return logger;
}

// Reasoning models reject a temperature.
bool acceptsTemperature(std::string model)
{
    // The model is a by-value copy, so the name sent in the request keeps its case. The lambda
    // takes unsigned char because tolower is undefined for negative values.
    std::transform(model.begin(), model.end(), model.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the start of the name counts: "GPT-5-mini" and "o3-mini" are refused a temperature,
    // while "gpt-4o" matches no prefix and keeps it.
    for (const std::string_view prefix : {"gpt-5", "o1", "o3", "o4"}) {
        if (model.starts_with(prefix)) {
            return false;
        }
    }
    return true;
}

// The API types text by direction: what the model said earlier is "output_text", and text from any
// other role is "input_text".
nlohmann::json messageItem(std::string_view role, const std::string &content)
{
    const char *partType = role == "assistant" ? "output_text" : "input_text";
    return {{"role", role},
            {"content", nlohmann::json::array({{{"type", partType}, {"text", content}}})}};
}

// Tool results and the calls they answer travel as the API's function-call items, which is
// the only form a second request of a tool exchange is accepted in.
void appendInputItems(nlohmann::json &input, const ReasoningMessage &message)
{
    using Role = ReasoningMessage::Role;
    if (message.role == Role::Tool && message.toolCallID && !message.toolCallID->empty()) {
        input.push_back({{"type", "function_call_output"},
                         {"call_id", *message.toolCallID},
                         {"output", message.content}});
        return;
    }
    if (message.role == Role::Assistant && !message.toolCalls.empty()) {
        // One message can become several items: text with two calls gives three, the text first.
        // Empty text is left out, so a message of calls alone gives only the calls.
        if (!message.content.empty()) {
            input.push_back(messageItem("assistant", message.content));
        }
        for (const auto &call : message.toolCalls) {
            // The call_id is what ties this item to the later function_call_output, so both must
            // carry the same value.
            input.push_back({{"type", "function_call"},
                             {"call_id", call.id},
                             {"name", call.name},
                             {"arguments", call.argumentsJSON}});
        }
        return;
    }
    input.push_back(messageItem(rawValue(message.role), message.content));
}

// The system prompt travels in "instructions" and not as an item of the input. Unset options are
// left out of the body.
std::string jsonBody(const ReasoningRequest &request)
{
    nlohmann::json body = {{"model", request.model}, {"stream", true}};
    if (request.system && !request.system->empty()) {
        body["instructions"] = *request.system;
    }
    if (request.maxTokens) {
        body["max_output_tokens"] = *request.maxTokens;
    }
    // A temperature the model would reject is dropped without an error, so one set of options
    // serves all models.
    if (request.temperature && acceptsTemperature(request.model)) {
        body["temperature"] = *request.temperature;
    }
    auto &input = body["input"] = nlohmann::json::array();
    for (const auto &message : request.messages) {
        appendInputItems(input, message);
    }
    if (!request.tools.empty()) {
        auto &tools = body["tools"] = nlohmann::json::array();
        for (const auto &tool : request.tools) {
            // Name, description and parameters sit directly beside the type here; the
            // chat-completions form nests them under "function".
            tools.push_back({{"type", "function"},
                             {"name", tool.name},
                             {"description", tool.description},
                             {"parameters", reasoning::parseSchema(tool.parametersJSON)}});
        }
    }
    return reasoning::serialiseBody(body);
}

// On a 2xx status it returns with the body unread, since the event loop still needs it. For any
// other status it reads the body, logs it and throws, so the caller goes on only with a good
// response.
void ensureOKReadingBodyOnError(HttpResponseStream &response, std::string_view apiKey)
{
    const int status = response.status();
    if (status >= 200 && status <= 299) {
        return;
    }
    // The Retry-After header is read here, so a refusal can tell how long to wait.
    auto failure = reasoning::readStatusFailure(response, reasoning::RetryAfterHeader::Read);
    // The body may echo the request's credentials; it is logged and shown.
    log()->error("openai.stream errorBody status={} body={}", status,
                 Private{withoutSecrets(failure.message, {apiKey})});
    throw std::move(failure.error);
}

// Runs one request from start to end on the calling thread and reports failure only by throwing.
// Events yielded before a failure have already reached the sink and are not taken back.
void runExchange(const std::string &apiKey, const std::string &endpoint, const HttpSession &session,
                 const ReasoningRequest &request, ReasoningEventSink &sink, std::stop_token stop)
{
    // Without a key the exchange ends here, before a request is built or sent.
    if (apiKey.empty()) {
        throw ReasoningError::notConfigured("openai");
    }
    HttpRequest http;
    http.method = "POST";
    http.url = endpoint;
    http.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + apiKey}};
    http.body = jsonBody(request);
    // Only the sizes and counts of the request are logged, not the conversation.
    log()->info("openai.stream POST {} model={} tools={} bodyBytes={}", endpoint, request.model,
                request.tools.size(), http.body.size());

    const auto response = session.open(http, stop);
    // Logged ahead of the status check, so a refused request leaves its status and content type in
    // the log too.
    log()->info("openai.stream response status={} contentType={}", response->status(),
                response->header("Content-Type").value_or("—"));
    ensureOKReadingBodyOnError(*response, apiKey);

    const SSEParser parser;
    reasoning::OpenAIResponsesDecoder decoder;
    std::size_t lines = 0;
    std::size_t emitted = 0;
    while (const auto line = response->readLine()) {
        ++lines;
        if (const auto payload = parser.consume(*line)) {
            for (auto &event : decoder.decode(*payload)) {
                sink.yield(std::move(event));
                ++emitted;
            }
        }
    }
    log()->info("openai.stream done lines={} emitted={}", lines, emitted);
    // The body can end without an error although the reply is incomplete. Failure events have
    // thrown inside decode by now, so what is left is a stream that stopped before its
    // "response.completed" event.
    if (!decoder.ended()) {
        throw reasoning::streamCutShort();
    }
}

} // namespace

OpenAIReasoner::OpenAIReasoner(std::string apiKey, std::string endpoint,
                               std::shared_ptr<HttpSession> session)
    : m_apiKey(std::move(apiKey)), m_endpoint(std::move(endpoint)), m_session(std::move(session))
{
}

// The callback captures copies of the key and endpoint and a share of the session instead of this,
// so the reasoner may go away while the stream runs.
ReasoningEventStream OpenAIReasoner::stream(ReasoningRequest request) const
{
    return ReasoningEventStream::start([apiKey = m_apiKey, endpoint = m_endpoint,
                                        session = m_session, request = std::move(request)](
                                           ReasoningEventSink &sink, std::stop_token stop) {
        try {
            // The wrapper sits inside the try, so the handlers below log the exception as it comes
            // out of the scrubbing.
            reasoning::scrubbingSecrets(
                apiKey, [&] { runExchange(apiKey, endpoint, *session, request, sink, stop); });
        } catch (const ReasoningError &error) {
            // Stopping a request can surface as an ordinary error from the read in progress. The
            // stop token tells the two apart, and a cancelled stream is not logged as a failure of
            // the service.
            if (stop.stop_requested()) {
                log()->error("openai.stream cancelled");
            } else {
                log()->error("openai.stream ReasoningError {}", Private{error.debugDescription()});
            }
            // A bare throw passes on the same exception with its type intact, so the logging
            // changes nothing for the reader of the stream.
            throw;
        } catch (const std::exception &error) {
            if (stop.stop_requested()) {
                log()->error("openai.stream cancelled");
            } else {
                log()->error("openai.stream other error {}", error.what());
            }
            throw;
        }
    });
}

} // namespace sayvelo
