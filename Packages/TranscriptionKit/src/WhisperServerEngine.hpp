// One running whisper-server and the keep-alive connection to it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace sayvelo {

/// A started whisper-server on 127.0.0.1 and one persistent connection to it, kept from idling
/// out by a light request on a period. Any thread; requests on the connection are serialised.
/// Owned by `WhisperKitBackend` (shared with calls in flight); destroying it stops and reaps
/// the server.
class WhisperServerEngine {
public:
    struct Options {
        std::chrono::milliseconds startTimeout;
        std::chrono::milliseconds keepAliveInterval;
    };

    /// Starts `server` with `model` on a free port and waits until it answers. Throws
    /// std::runtime_error saying why it could not.
    static std::unique_ptr<WhisperServerEngine> start(const std::filesystem::path &server,
                                                      const std::filesystem::path &model,
                                                      const Options &options);
    ~WhisperServerEngine();
    WhisperServerEngine(const WhisperServerEngine &) = delete;
    WhisperServerEngine &operator=(const WhisperServerEngine &) = delete;

    /// The exchange with the server failed (it died, or stopped answering).
    class ConnectionLost : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    /// Sends `wav` for inference and returns the answer's body. Throws `ConnectionLost` when no
    /// answer comes, std::runtime_error when the answer is not 200.
    std::string infer(const std::string &wav);
    bool isRunning() const;

private:
    struct Impl;
    explicit WhisperServerEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

/// The whisper-server program to run: beside `whisperCli` when given and present, else the
/// first on PATH; none when there is neither.
std::optional<std::filesystem::path>
findWhisperServer(const std::optional<std::filesystem::path> &whisperCli);

} // namespace sayvelo
