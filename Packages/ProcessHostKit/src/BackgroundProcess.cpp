// A long-lived child stopped and reaped with its owner.
#include "ProcessHostKit/BackgroundProcess.hpp"

#include "ChildLauncher.hpp"
#include "ProcessHostKit/ExecutableFile.hpp"
#include "ProcessHostKit/ProcessError.hpp"

#include <csignal>
#include <system_error>

namespace sayvelo {

// Launches one child and ties its life to the object's: the executable is checked, then spawned,
// and every later call goes through the child handle. Stopping asks politely first, then always
// finishes with the kill and reap, which the destructor also reaches.
std::unique_ptr<BackgroundProcess>
BackgroundProcess::launch(const std::filesystem::path &executable,
                          const std::vector<std::string> &args,
                          const std::optional<std::map<std::string, std::string>> &environment)
{
    if (!isExecutableFile(executable)) {
        throw ProcessError::binaryNotFound(executable.string());
    }
    const std::optional<std::filesystem::path> ownDirectory;
    try {
        // Returns only after the exec, so a program that cannot be executed also ends in the catch
        // below.
        auto child = detail::spawnChild({executable, args, environment, ownDirectory, -1, -1, -1});
        // Read before the move: in one argument list, `child` could already be empty when asked.
        const int pid = child->pid();
        return std::unique_ptr<BackgroundProcess>(new BackgroundProcess(std::move(child), pid));
    } catch (const std::system_error &failure) {
        throw ProcessError::spawnFailed(failure.code().message());
    }
}

BackgroundProcess::BackgroundProcess(std::unique_ptr<detail::ChildProcess> child, int pid)
    : m_child(std::move(child)), m_pid(pid)
{
}

BackgroundProcess::~BackgroundProcess()
{
    stop();
}

bool BackgroundProcess::isRunning()
{
    return !m_child->hasExited();
}

std::optional<std::int32_t> BackgroundProcess::exitCode()
{
    // The result is dropped: this looks for an end not yet noticed before the status is read.
    m_child->hasExited();
    return m_child->exitCode();
}

void BackgroundProcess::stop(std::chrono::milliseconds grace)
{
    if (!m_child->hasExited()) {
        m_child->signal(SIGTERM);
        // Running out of grace needs no branch, since the kill follows either way.
        m_child->waitFor(grace);
    }
    // Also once the child has ended: a server started by a wrapper outlives the wrapper.
    m_child->killAndReap();
}

} // namespace sayvelo
