// Launching a child that ends with us, the pipes it talks through, and writes that survive a
// reader that went away.
#pragma once

#include "ChildProcess.hpp"

#include <Core/UniqueFd.hpp>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace sayvelo::detail {

/// Both ends of a pipe, close-on-exec, never on descriptors 0 to 2.
struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

/// A new pipe. Throws std::system_error.
Pipe makePipe();

/// What to launch. A descriptor of -1 connects that stream to /dev/null.
struct SpawnRequest {
    const std::filesystem::path &executable;
    const std::vector<std::string> &args;
    const std::optional<std::map<std::string, std::string>> &env;
    const std::optional<std::filesystem::path> &currentDirectory;
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

/// Launches the child in a session (and so a process group) of its own, with default signal
/// dispositions and an empty signal mask (we ignore SIGPIPE; it must not). The child is killed when
/// this process ends in any way, SIGKILL and crashes included; the thread that calls this may end
/// first without harm. Throws std::system_error carrying the launch's errno.
std::unique_ptr<ChildProcess> spawnChild(const SpawnRequest &request);

/// write(2) with SIGPIPE held off for this thread, so a reader that went away gives EPIPE and
/// never ends the process, whatever the process-wide disposition. Returns what write returns;
/// errno is kept.
ssize_t writeWithoutSigpipe(int fd, const char *data, std::size_t size);

} // namespace sayvelo::detail
