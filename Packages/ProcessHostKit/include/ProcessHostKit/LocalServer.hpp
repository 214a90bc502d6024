// A local server of ours: launched on a port, waited for until it answers healthy, kept,
// stopped and reaped.
#pragma once

#include <Core/Clock.hpp>
#include <Core/Mutex.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace sayvelo {

class BackgroundProcess;

/// A child that serves on a local port (whisper-server, llama-server). It is launched with its
/// standard streams on /dev/null in a session and process group of its own, and stopped and
/// reaped when the object goes. How to ask it for its health is the owner's business (a probe
/// function), so the wait keeps nothing of HTTP. Any thread; serialises internally. Owned by
/// whoever launched it.
class LocalServer {
public:
    struct Launch {
        std::filesystem::path executable;
        /// Passed as they are (no shell); they name the port the server is to listen on.
        std::vector<std::string> args;
        /// An absent environment inherits ours; a given one replaces it whole.
        std::optional<std::map<std::string, std::string>> environment;
    };

    /// What a server that exits during the health wait does to the wait.
    enum class WhenExited {
        /// Ends it at once with `StartError::Kind::Exited`.
        Fail,
        /// Lets it run to its deadline (the owner may stop the server meanwhile and start
        /// another; the wait then fails as not healthy).
        KeepProbing,
    };

    struct HealthWait {
        /// The longest wait for a healthy answer, on the clock.
        Clock::Duration timeout;
        /// The time between two probes, on the clock.
        Clock::Duration probePeriod;
        WhenExited whenExited = WhenExited::Fail;
    };

    /// Why a launched server did not become ready. Plain value; any thread.
    class StartError : public std::exception {
    public:
        enum class Kind { Exited, NotHealthy, Cancelled };
        StartError(Kind kind, std::optional<std::int32_t> exitCode, std::string description);
        Kind kind() const { return m_kind; }
        /// The exit status (or ending signal) of `Exited`, when known.
        std::optional<std::int32_t> exitCode() const { return m_exitCode; }
        const char *what() const noexcept override { return m_description.c_str(); }

    private:
        Kind m_kind;
        std::optional<std::int32_t> m_exitCode;
        std::string m_description;
    };

    /// Launches the server. Throws `ProcessError::binaryNotFound` or `ProcessError::spawnFailed`.
    static std::unique_ptr<LocalServer> launch(const Launch &launch);
    /// Stops and reaps the server.
    ~LocalServer();
    LocalServer(const LocalServer &) = delete;
    LocalServer &operator=(const LocalServer &) = delete;

    /// Asks `isHealthy` at once and then every `wait.probePeriod` on `clock` until it says yes.
    /// Throws `StartError`: `NotHealthy` when `wait.timeout` has passed on the clock without a
    /// healthy answer, `Exited` when the server ended (with `WhenExited::Fail`), `Cancelled`
    /// when `stop` is requested. Leaves the server running whatever happens; blocks the calling
    /// worker thread.
    void waitUntilHealthy(Clock &clock, const HealthWait &wait,
                          const std::function<bool()> &isHealthy, std::stop_token stop = {});

    int pid() const;
    /// False once the server has ended (it is then reaped).
    bool isRunning();

    /// Who takes connections to 127.0.0.1 at a port.
    enum class PortHolder {
        /// Nobody listens there.
        Nobody,
        /// This server, and nobody else.
        ThisServer,
        /// Another program (and this server perhaps too).
        Another,
    };
    /// Who takes connections to 127.0.0.1:`port` now, from the kernel's table of listening
    /// sockets: any program may bind a free port before the server does, and would then receive
    /// what is meant for it. A socket of any process in the server's session counts as the
    /// server's (a wrapper script may start the real server as its child). Once the launched
    /// process has ended, any listener is another program.
    PortHolder holderOf(int port);
    /// The exit status, or the number of the signal that ended it; none while it runs.
    std::optional<std::int32_t> exitCode();
    /// Sends SIGTERM to the launched process while it runs, waits up to `grace` for it to end,
    /// then kills what is left of its session (a server a wrapper started, also once the wrapper
    /// ended); returns once it is reaped and the rest has ended.
    void stop(std::chrono::milliseconds grace);

    /// A listening socket: the kernel's cookie for it (unique for as long as the system runs;
    /// the inode where the kernel gives none) and its inode.
    struct Listener {
        std::uint64_t socket;
        std::uint64_t inode;
    };

private:
    explicit LocalServer(std::unique_ptr<BackgroundProcess> process);
    static std::vector<Listener> listenersOn(int port);

    const std::unique_ptr<BackgroundProcess> m_process;
    Mutex m_mutex;
    // The listening sockets found to be the server's (by `Listener::socket`).
    std::set<std::uint64_t> m_ownListeners SAYVELO_GUARDED_BY(m_mutex);
};

/// A TCP port on 127.0.0.1 that nobody listens on now. Another program may take it before the
/// server binds it; the server's start then fails and the next start picks another. Throws
/// `ProcessError::spawnFailed` when the system gives none.
int freeLocalPort();

} // namespace sayvelo
