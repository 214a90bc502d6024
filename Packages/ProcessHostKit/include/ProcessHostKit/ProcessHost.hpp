// Runs an external executable with pipes on all three standard streams.
#pragma once

#include "ProcessHostKit/ProcessResult.hpp"
#include "ProcessHostKit/ProcessSpec.hpp"

namespace sayvelo::ProcessHost {

/// How long a child that outlived its time-out gets to end after SIGTERM before its whole
/// process group is killed, and how long output is then still drained.
inline constexpr double kTerminationGraceSeconds = 2.0;

/// Launches `spec.executable` with `spec.args` (never through a shell) in a process group of its
/// own, writes `spec.stdinBytes` and closes its input, drains both output streams at once until
/// they end, and reaps the child. Blocks the calling thread (a worker) for the child's whole life.
/// Throws `ProcessError::binaryNotFound` when the path is not an executable file,
/// `spawnFailed` when the launch fails, and `timedOut` when `spec.timeout` passes before the
/// run has ended: the child is sent SIGTERM, and its process group SIGKILL
/// `kTerminationGraceSeconds` later if anything of it still runs or holds the output open; and
/// `outputTooLarge` as soon as the child has written more than `spec.maxOutputBytes`, when its
/// process group is killed at once.
/// Any thread.
ProcessResult run(const ProcessSpec &spec);

} // namespace sayvelo::ProcessHost
