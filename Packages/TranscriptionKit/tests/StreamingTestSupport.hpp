// Shared pieces of the streaming engine tests: both providers described as data, a recording
// transport factory and a reader of the update stream.
#pragma once

#include "TranscriptionKit/AssemblyAIStreamingBackend.hpp"
#include "TranscriptionKit/DeepgramStreamingBackend.hpp"
#include "TranscriptionKit/StubWebSocketTransport.hpp"

#include <Core/Channel.hpp>
#include <Core/Clock.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sayvelo::test {

/// One streaming provider: how to make its engine and what it speaks.
struct StreamingProvider {
    const char *name;
    std::function<std::unique_ptr<StreamingTranscriber>(
        std::string apiKey, Clock &clock, WebSocketTransportFactory factory, std::string baseURL)>
        make;
    /// The text message `finish()` sends.
    std::string closingMessage;
    /// Path and query of the handshake when opened without a language.
    std::string target;
    /// The Authorization header for the key "k-123".
    std::string authorization;
    /// A service message carrying provisional and settled text.
    std::function<std::string(const std::string &)> partialMessage;
    std::function<std::string(const std::string &)> finalMessage;
};

inline std::vector<StreamingProvider> streamingProviders()
{
    return {
        StreamingProvider{
            "Deepgram",
            [](std::string key, Clock &clock, WebSocketTransportFactory factory, std::string base) {
                return std::make_unique<DeepgramStreamingBackend>(
                    std::move(key), "nova-3", clock, std::move(factory), std::move(base));
            },
            R"({"type":"CloseStream"})",
            "/v1/listen?model=nova-3&encoding=linear16&sample_rate=16000&channels=1"
            "&interim_results=true&punctuate=true&smart_format=true",
            "Token k-123",
            [](const std::string &text) {
                return nlohmann::json{{"type", "Results"},
                                      {"is_final", false},
                                      {"channel", {{"alternatives", {{{"transcript", text}}}}}}}
                    .dump();
            },
            [](const std::string &text) {
                return nlohmann::json{{"type", "Results"},
                                      {"is_final", true},
                                      {"channel", {{"alternatives", {{{"transcript", text}}}}}}}
                    .dump();
            }},
        StreamingProvider{
            "AssemblyAI",
            [](std::string key, Clock &clock, WebSocketTransportFactory factory, std::string base) {
                return std::make_unique<AssemblyAIStreamingBackend>(
                    std::move(key), clock, std::move(factory), std::move(base));
            },
            R"({"type":"Terminate"})", "/v3/ws?sample_rate=16000&encoding=pcm_s16le", "k-123",
            [](const std::string &text) {
                return nlohmann::json{
                    {"type", "Turn"}, {"transcript", text}, {"end_of_turn", false}}
                    .dump();
            },
            [](const std::string &text) {
                return nlohmann::json{{"type", "Turn"}, {"transcript", text}, {"end_of_turn", true}}
                    .dump();
            }},
    };
}

inline std::string providerName(const testing::TestParamInfo<StreamingProvider> &info)
{
    return info.param.name;
}

/// One service message and the update it must map to (nothing: ignored).
struct MessageCase {
    const char *name;
    std::string json;
    std::optional<StreamingUpdate> expected;
};

inline std::string messageCaseName(const testing::TestParamInfo<MessageCase> &info)
{
    return info.param.name;
}

/// A transport factory that hands out stub transports and remembers every call. Any thread.
class StubConnections {
public:
    struct Connection {
        std::string url;
        WebSocketHeaders headers;
        std::shared_ptr<StubWebSocketTransport> transport;
    };

    WebSocketTransportFactory factory()
    {
        return [this](const std::string &url, const WebSocketHeaders &headers) {
            auto transport = std::make_shared<StubWebSocketTransport>();
            std::lock_guard lock(m_mutex);
            m_connections.push_back({url, headers, transport});
            return transport;
        };
    }
    std::vector<Connection> all() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }
    StubWebSocketTransport &last() const
    {
        std::lock_guard lock(m_mutex);
        return *m_connections.back().transport;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Connection> m_connections;
};

/// Reads updates until the stream ends; stops early (failing the test) after `timeout`.
inline std::vector<StreamingUpdate> drain(const std::shared_ptr<Channel<StreamingUpdate>> &updates,
                                          std::chrono::seconds timeout = std::chrono::seconds(10))
{
    std::vector<StreamingUpdate> received;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto update = updates->receiveFor(std::chrono::milliseconds(100));
        if (update) {
            received.push_back(std::move(*update));
        } else if (updates->isClosed() && updates->size() == 0) {
            return received;
        }
    }
    ADD_FAILURE() << "the update stream did not end";
    return received;
}

} // namespace sayvelo::test
