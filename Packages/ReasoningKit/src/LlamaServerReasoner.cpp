// The chat-completions client: request body and tool-call fragments merged by index.
#include "ReasoningKit/LlamaServerReasoner.hpp"

#include "ClientSupport.hpp"

#include <map>

namespace sayvelo {
namespace {

using reasoning::objectMember;
using reasoning::stringMember;

// Servers only accept a tool result that names its call, after the assistant message that
// made the call; so results carry "tool_call_id" and assistant messages their "tool_calls".
nlohmann::json messageJson(const ReasoningMessage &message)
{
    using Role = ReasoningMessage::Role;
    nlohmann::json json = {{"role", rawValue(message.role)}, {"content", message.content}};
    if (message.role == Role::Tool && message.toolCallID && !message.toolCallID->empty()) {
        json["tool_call_id"] = *message.toolCallID;
    }
    if (message.role == Role::Assistant && !message.toolCalls.empty()) {
        auto &calls = json["tool_calls"] = nlohmann::json::array();
        for (const auto &call : message.toolCalls) {
            calls.push_back(
                {{"id", call.id},
                 {"type", "function"},
                 {"function", {{"name", call.name}, {"arguments", call.argumentsJSON}}}});
        }
    }
    return json;
}

std::string jsonBody(const ReasoningRequest &request)
{
    auto messages = nlohmann::json::array();
    if (request.system && !request.system->empty()) {
        messages.push_back({{"role", "system"}, {"content", *request.system}});
    }
    for (const auto &message : request.messages) {
        messages.push_back(messageJson(message));
    }
    nlohmann::json body = {{"model", request.model}, {"messages", messages}, {"stream", true}};
    if (request.temperature) {
        body["temperature"] = *request.temperature;
    }
    if (request.maxTokens) {
        body["max_tokens"] = *request.maxTokens;
    }
    if (!request.tools.empty()) {
        auto &tools = body["tools"] = nlohmann::json::array();
        for (const auto &tool : request.tools) {
            tools.push_back({{"type", "function"},
                             {"function",
                              {{"name", tool.name},
                               {"description", tool.description},
                               {"parameters", reasoning::parseSchema(tool.parametersJSON)}}}});
        }
    }
    return reasoning::serialiseBody(body);
}

// One reply's text and the calls being assembled, in ascending index order.
class ChunkDecoder {
public:
    std::vector<ReasoningStreamEvent> decode(std::string_view payload)
    {
        std::vector<ReasoningStreamEvent> events;
        if (payload.empty() || payload == "[DONE]") {
            return events;
        }
        const auto parsed = reasoning::parsePayload(payload);
        if (!parsed || !parsed->is_object()) {
            throw ReasoningError::decoding("non-JSON chat.completions chunk");
        }
        const auto choices = parsed->find("choices");
        if (choices == parsed->end() || !choices->is_array() || choices->empty() ||
            !choices->front().is_object()) {
            return events;
        }
        const auto &choice = choices->front();
        const auto *delta = objectMember(choice, "delta");
        if (!delta) {
            return events;
        }
        if (const auto *content = stringMember(*delta, "content"); content && !content->empty()) {
            m_accumulated += *content;
            events.push_back(ReasoningStreamEvent::delta(*content));
        }
        if (const auto calls = delta->find("tool_calls");
            calls != delta->end() && calls->is_array()) {
            for (const auto &fragment : *calls) {
                if (!fragment.is_object()) {
                    continue;
                }
                const auto index = fragment.find("index");
                const std::int64_t key = index != fragment.end() && index->is_number_integer()
                                             ? index->get<std::int64_t>()
                                             : 0;
                auto &entry = m_pending[key];
                if (const auto *id = stringMember(fragment, "id"); id && !id->empty()) {
                    entry.id = *id;
                }
                if (const auto *function = objectMember(fragment, "function")) {
                    if (const auto *name = stringMember(*function, "name");
                        name && !name->empty()) {
                        entry.name = *name;
                    }
                    if (const auto *arguments = stringMember(*function, "arguments")) {
                        entry.argumentsJSON += *arguments;
                    }
                }
            }
        }
        if (const auto *finish = stringMember(choice, "finish_reason");
            finish && *finish == "tool_calls") {
            for (auto &[key, call] : m_pending) {
                if (call.id.empty()) {
                    call.id = "local-call-" + std::to_string(key);
                }
                events.push_back(ReasoningStreamEvent::toolCall(withArguments(std::move(call))));
            }
            m_pending.clear();
        }
        return events;
    }

    /// The calls still pending and the final event, at the end of the body.
    std::vector<ReasoningStreamEvent> finish()
    {
        std::vector<ReasoningStreamEvent> events;
        for (auto &[key, call] : m_pending) {
            if (!call.name.empty() || !call.argumentsJSON.empty()) {
                events.push_back(ReasoningStreamEvent::toolCall(withArguments(std::move(call))));
            }
        }
        m_pending.clear();
        if (!m_accumulated.empty()) {
            events.push_back(ReasoningStreamEvent::final(m_accumulated));
        }
        return events;
    }

private:
    static ReasoningStreamEvent::ToolCall withArguments(ReasoningStreamEvent::ToolCall call)
    {
        if (call.argumentsJSON.empty()) {
            call.argumentsJSON = "{}";
        }
        return call;
    }

    std::string m_accumulated;
    std::map<std::int64_t, ReasoningStreamEvent::ToolCall> m_pending;
};

} // namespace

LlamaServerReasoner::LlamaServerReasoner(std::string endpoint, std::string apiKey,
                                         std::shared_ptr<HttpSession> session)
    : m_endpoint(std::move(endpoint)), m_apiKey(std::move(apiKey)), m_session(std::move(session))
{
}

ReasoningEventStream LlamaServerReasoner::stream(ReasoningRequest request) const
{
    return ReasoningEventStream::start([self = *this, request = std::move(request)](
                                           ReasoningEventSink &sink, std::stop_token stop) {
        reasoning::scrubbingSecrets(self.m_apiKey, [&] {
            std::vector<std::pair<std::string, std::string>> headers;
            if (!self.m_apiKey.empty()) {
                headers.emplace_back("Authorization", "Bearer " + self.m_apiKey);
            }
            const auto http =
                reasoning::jsonPost(self.m_endpoint, std::move(headers), jsonBody(request));
            const auto response = reasoning::openChecked(*self.m_session, http, stop,
                                                         reasoning::RetryAfterHeader::Ignored);
            ChunkDecoder decoder;
            reasoning::forEachPayload(*response, [&](const std::string &payload) {
                for (auto &event : decoder.decode(payload)) {
                    sink.yield(std::move(event));
                }
            });
            for (auto &event : decoder.finish()) {
                sink.yield(std::move(event));
            }
        });
    });
}

} // namespace sayvelo
