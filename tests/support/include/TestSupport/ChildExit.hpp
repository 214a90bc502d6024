// Waiting for a child process to end, with a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace sayvelo::test {

/// How the child `pid` ended: its exit code, or 128 plus the signal that ended it. None when it
/// had not ended within `timeout` (it is then killed and reaped, so no test leaves it behind), or
/// when `pid` is not a process id (a launch that failed).
std::optional<int> exitStatus(pid_t pid,
                              std::chrono::milliseconds timeout = std::chrono::minutes(1));

} // namespace sayvelo::test
