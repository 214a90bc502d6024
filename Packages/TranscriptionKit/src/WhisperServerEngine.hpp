// One running whisper-server and the keep-alive connection to it.
#pragma once

#include <Core/Clock.hpp>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace sayvelo {

/// A started whisper-server on 127.0.0.1 (a `LocalServer`) and one kept-open connection to it
/// (a `NetConnection`), which also carried the checks while the server started. Counts the
/// connections it has opened and the requests on the current one, since the server gives every
/// connection that decodes a thread team of its own. Any thread; requests on the connection are
/// serialised. Owned by `WhisperKitBackend` (shared with calls in flight); destroying it stops and
/// reaps the server.
class WhisperServerEngine {
public:
    struct Options {
        std::chrono::milliseconds startTimeout;
        /// Decoding threads of the server (its -t).
        int threads;
        /// Paces the start's checks and measures its deadline and the connection's idle
        /// time-outs; stamps each request's end. Outlives the engine.
        Clock *clock;
        /// The server's whole environment; absent, it inherits ours.
        std::optional<std::map<std::string, std::string>> environment = std::nullopt;
    };

    /// Starts `server` with `model` on a free port and waits until it answers, checking every
    /// 50 ms on the clock; nothing is sent before the server itself listens on the port. Throws
    /// `TranscriptionError::networkError` saying why it could not (it could not be launched,
    /// another program took the port, it exited, it did not answer in time), or that `stop`
    /// was requested.
    static std::unique_ptr<WhisperServerEngine> start(const std::filesystem::path &server,
                                                      const std::filesystem::path &model,
                                                      const Options &options,
                                                      std::stop_token stop = {});
    ~WhisperServerEngine();
    WhisperServerEngine(const WhisperServerEngine &) = delete;
    WhisperServerEngine &operator=(const WhisperServerEngine &) = delete;

    /// How much of the server's connections this engine has used.
    struct Usage {
        /// Connections opened to this server so far.
        int connections = 0;
        /// Requests sent on the current connection.
        int requestsOnConnection = 0;
        /// When the last request ended (on the engine's clock).
        Clock::TimePoint lastUse;
    };

    /// Sends `wav` for inference and returns the answer's body, only while the server alone
    /// listens on its port. Throws `TranscriptionError`: `networkError` when it does not or no
    /// answer comes (the connection is lost: the server died or stopped answering), `httpError`
    /// when the answer is not 200.
    std::string infer(const std::string &wav);
    /// A light request that keeps the connection from being closed as idle; returns whether
    /// the server answered. Sends nothing (and returns true) while a request holds the
    /// connection, rather than wait for it.
    bool ping();
    /// The counts as of the last request that ended; never waits for one in flight.
    Usage usage() const;
    bool isRunning() const;
    int pid() const;
    /// The decoding threads it was started with.
    int threads() const;

private:
    struct Impl;
    explicit WhisperServerEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// The whisper-server program to run: beside `whisperCli` when that is an absolute path and it is
/// there, else the first in an absolute folder of PATH; none when there is neither.
std::optional<std::filesystem::path>
findWhisperServer(const std::optional<std::filesystem::path> &whisperCli);

/// The processors this process may run on (at least 1).
int availableCores();

} // namespace sayvelo
