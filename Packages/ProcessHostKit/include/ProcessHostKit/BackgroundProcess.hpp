// A long-lived child (a local server) that lives exactly as long as its owner.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

namespace detail {
class ChildProcess;
} // namespace detail

/// A child launched with its standard streams on /dev/null, in a session and process group of
/// its own; it is stopped and reaped, with everything else of its session, when the object goes.
/// Any thread; serialises internally. Owned by whoever launched it.
class BackgroundProcess {
public:
    /// Launches `executable` with `args` (never through a shell). An absent `environment`
    /// inherits ours; a given one replaces it whole. Throws `ProcessError::binaryNotFound` or
    /// `ProcessError::spawnFailed`.
    static std::unique_ptr<BackgroundProcess>
    launch(const std::filesystem::path &executable, const std::vector<std::string> &args,
           const std::optional<std::map<std::string, std::string>> &environment = std::nullopt);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess &) = delete;
    BackgroundProcess &operator=(const BackgroundProcess &) = delete;

    int pid() const { return m_pid; }
    /// False once the child has ended (it is then reaped).
    bool isRunning();
    /// The exit status, or the number of the signal that ended it; none while it runs.
    std::optional<std::int32_t> exitCode();
    /// Sends SIGTERM to a child still running and waits up to `grace` for it to end, then kills
    /// what is left of its session (whatever the child started, also after the child ended);
    /// returns once the child is reaped and the rest has ended.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(2));

private:
    BackgroundProcess(std::unique_ptr<detail::ChildProcess> child, int pid);

    const std::unique_ptr<detail::ChildProcess> m_child;
    const int m_pid;
};

} // namespace sayvelo
