// Launches a local model server (llama-server), waits until it is healthy, and stops it.
#pragma once

#include "ReasoningKit/HttpSession.hpp"
#include "ReasoningKit/LlamaServerReasoner.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <string>

namespace sayvelo {

class LocalServer;

/// Owns at most one server process (a `LocalServer`). The server gets its API key through the environment
/// (LLAMA_API_KEY), never on its command line, where every user of the machine could read it.
/// Stopped servers are terminated and reaped; the server stops when the runner goes. Any
/// thread; serialises internally, and never holds its lock while it waits for the server.
/// The clock outlives the runner.
class LlamaServerRunner {
public:
    struct Config {
        /// The server executable.
        std::string binaryPath;
        /// Passed to the server unchanged.
        std::string modelPath;
        /// The interface the server listens on, and the host name used to reach it.
        std::string host;
        int port = 0;
        /// Context length in tokens.
        int contextSize = 0;
        /// How long `start` waits for a healthy answer, on the runner's clock.
        std::chrono::milliseconds healthTimeout{0};
        /// The key the server demands and the handed-out client sends; supplied by the caller.
        /// Empty: the server runs without a key (an inherited LLAMA_API_KEY is not passed on).
        std::string apiKey;
    };

    class Error : public std::exception {
    public:
        enum class Kind { BinaryMissing, LaunchFailed, HealthCheckTimeout };
        Error(Kind kind, std::string text);
        Kind kind() const { return m_kind; }
        /// The executable's path (binaryMissing) or the launch error (launchFailed).
        const std::string &text() const { return m_text; }
        const char *what() const noexcept override { return m_description.c_str(); }
        bool operator==(const Error &other) const
        {
            return m_kind == other.m_kind && m_text == other.m_text;
        }

    private:
        Kind m_kind;
        std::string m_text;
        std::string m_description;
    };

    /// `session` carries the health probes; `clock` paces them and measures the deadline.
    LlamaServerRunner(Config config, Clock &clock, std::shared_ptr<HttpSession> session);
    /// Stops the server if one runs.
    ~LlamaServerRunner();
    LlamaServerRunner(const LlamaServerRunner &) = delete;
    LlamaServerRunner &operator=(const LlamaServerRunner &) = delete;

    /// Launches the server unless it already runs and waits until "/health" answers 2xx,
    /// probing every 200 ms. Throws `Error`: binaryMissing when no executable file is at the
    /// path, launchFailed when the system refuses the launch, healthCheckTimeout when no
    /// healthy answer came in time (the server is then stopped). Blocks: call it from a worker.
    void start();

    /// Terminates the server (if any) and reaps it; a later `start` launches anew.
    void stop();

    /// True while a launched server process is alive.
    bool isRunning() const;

    /// A client for the server's "/v1/chat/completions" that sends the configured key.
    LlamaServerReasoner reasoner() const;

private:
    bool answersHealthy() const;
    void waitUntilHealthy(const std::shared_ptr<LocalServer> &server);

    const Config m_config;
    Clock &m_clock;
    const std::shared_ptr<HttpSession> m_session;
    mutable Mutex m_mutex;
    // Shared with the health wait that launched it, which stops only that very process.
    std::shared_ptr<LocalServer> m_process SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
