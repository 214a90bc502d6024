// Reaping a child within a deadline.
#include "TestSupport/ChildExit.hpp"

#include "TestSupport/Wait.hpp"

#include <signal.h>
#include <sys/wait.h>

namespace sayvelo::test {

std::optional<int> exitStatus(pid_t pid, std::chrono::milliseconds timeout)
{
    std::optional<int> status;
    // Never -1 or 0: waitpid() and kill() would take those as every child or the whole group.
    if (pid <= 0) {
        return status;
    }
    eventually(
        [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            return status.has_value();
        },
        timeout);
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

} // namespace sayvelo::test
