// Helpers for the fake provider servers: event-stream bodies and draining a reasoner's stream.
#pragma once

#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/ReasoningError.hpp"
#include "ReasoningKit/ReasoningEventStream.hpp"

#include <Core/SystemClock.hpp>
#include <TestSupport/TestHttpServer.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace sayvelo {
/// Lets failed expectations show the error's case and payload.
inline void PrintTo(const ReasoningError &error, std::ostream *out)
{
    *out << error.debugDescription();
}
} // namespace sayvelo

namespace sayvelo::test {

/// One server-sent event: an optional "event:" line, one "data:" line and the blank separator.
inline std::string sseEvent(const nlohmann::json &data, const std::string &eventName = {})
{
    std::string text;
    if (!eventName.empty()) {
        text += "event: " + eventName + "\n";
    }
    return text + "data: " + data.dump() + "\n\n";
}

/// A 200 event-stream response that sends each entry as one chunk.
inline ScriptedResponse sseResponse(std::vector<std::string> chunks)
{
    ScriptedResponse response;
    response.contentType = "text/event-stream";
    response.chunks = std::move(chunks);
    return response;
}

/// How a fake provider writes an event stream: as scripted, or one byte per write, so that every
/// line and payload reaches the client split at each byte.
enum class Delivery { AsScripted, OneBytePerRead };
inline constexpr Delivery kDeliveries[] = {Delivery::AsScripted, Delivery::OneBytePerRead};

inline const char *describe(Delivery delivery)
{
    return delivery == Delivery::AsScripted ? "as scripted" : "one byte per read";
}

/// `response` written the way `delivery` says.
inline ScriptedResponse delivered(ScriptedResponse response, Delivery delivery)
{
    if (delivery == Delivery::OneBytePerRead) {
        std::vector<std::string> bytes;
        for (const auto &chunk : response.chunks) {
            for (const char byte : chunk) {
                bytes.emplace_back(1, byte);
            }
        }
        response.chunks = std::move(bytes);
    }
    return response;
}

/// A JSON error answer.
inline ScriptedResponse jsonError(int status, const nlohmann::json &body)
{
    ScriptedResponse response;
    response.status = status;
    response.body = body.dump();
    return response;
}

/// One chunk per event, each named after its "type" member (the Anthropic and OpenAI form).
inline std::vector<std::string> namedEventChunks(const std::vector<nlohmann::json> &events)
{
    std::vector<std::string> chunks;
    for (const auto &event : events) {
        chunks.push_back(sseEvent(event, event.at("type").get<std::string>()));
    }
    return chunks;
}

/// A provider stand-in on 127.0.0.1: a request the real service would refuse gets the
/// refusal `check` returns; any other gets the next queued reply. Any thread; owned by the test.
class FakeProvider {
public:
    using Check = std::function<std::optional<ScriptedResponse>(const RecordedRequest &)>;

    explicit FakeProvider(Check check) : m_check(std::move(check))
    {
        m_server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }
    void reply(ScriptedResponse response)
    {
        std::lock_guard lock(m_mutex);
        m_replies.push_back(delivered(std::move(response), m_delivery));
    }
    /// How the event streams of later replies are written.
    void setDelivery(Delivery delivery)
    {
        std::lock_guard lock(m_mutex);
        m_delivery = delivery;
    }
    /// A 200 event stream sending each entry as one chunk.
    void replyChunks(std::vector<std::string> chunks) { reply(sseResponse(std::move(chunks))); }
    TestHttpServer &server() { return m_server; }
    const TestHttpServer &server() const { return m_server; }
    std::string baseUrl() const { return m_server.baseUrl(); }

private:
    ScriptedResponse answer(const RecordedRequest &request)
    {
        if (auto refusal = m_check(request)) {
            return *refusal;
        }
        std::lock_guard lock(m_mutex);
        if (m_replies.empty()) {
            return jsonError(500, {{"error", {{"message", "no scripted reply"}}}});
        }
        auto response = std::move(m_replies.front());
        m_replies.pop_front();
        return response;
    }

    Check m_check;
    std::mutex m_mutex;
    std::deque<ScriptedResponse> m_replies;
    Delivery m_delivery = Delivery::AsScripted;
    // Last, so it stops serving before the state its handler reads goes away.
    TestHttpServer m_server;
};

/// Everything one stream delivered, and how it ended.
struct Drained {
    std::vector<ReasoningStreamEvent> events;
    std::optional<ReasoningError> error;

    std::string text() const
    {
        std::string joined;
        for (const auto &event : events) {
            if (const auto *delta = event.asDelta()) {
                joined += delta->text;
            }
        }
        return joined;
    }
    std::vector<ReasoningStreamEvent::ToolCall> toolCalls() const
    {
        std::vector<ReasoningStreamEvent::ToolCall> calls;
        for (const auto &event : events) {
            if (const auto *call = event.asToolCall()) {
                calls.push_back(*call);
            }
        }
        return calls;
    }
    std::vector<ReasoningStreamEvent::Kind> kinds() const
    {
        std::vector<ReasoningStreamEvent::Kind> result;
        for (const auto &event : events) {
            result.push_back(event.kind());
        }
        return result;
    }
};

inline Drained drain(ReasoningEventStream stream)
{
    Drained drained;
    try {
        while (auto event = stream.next()) {
            drained.events.push_back(std::move(*event));
        }
    } catch (const ReasoningError &error) {
        drained.error = error;
    }
    return drained;
}

/// Checks that a stream delivered the text "Partial" as deltas and nothing else, and then
/// ended with `expected`: a broken ending keeps the text so far but never passes as complete.
inline void expectPartialTextThen(const Drained &drained, const ReasoningError &expected)
{
    using Kind = ReasoningStreamEvent::Kind;
    EXPECT_EQ(drained.kinds(), (std::vector<Kind>{Kind::Delta, Kind::Delta}));
    EXPECT_EQ(drained.text(), "Partial");
    ASSERT_TRUE(drained.error);
    EXPECT_EQ(*drained.error, expected);
}

/// The JSON body of the server's request number `index`.
inline nlohmann::json requestBody(const TestHttpServer &server, std::size_t index = 0)
{
    return nlohmann::json::parse(server.requests().at(index).body);
}

/// The error of a stream whose body ends before the provider's end marker.
inline ReasoningError cutShort()
{
    return ReasoningError::network("the answer ended before it was complete");
}

/// An address where nothing listens.
/// One HTTP session for the whole test program, on the system clock; it outlives every stream.
inline std::shared_ptr<HttpSession> session()
{
    static SystemClock clock;
    static const auto shared = std::make_shared<HttpSession>(clock);
    return shared;
}

inline std::string deadAddress()
{
    TestHttpServer gone;
    return gone.baseUrl();
}

} // namespace sayvelo::test
