// The interface of something that runs an external executable to its end.
#pragma once

#include "ProcessHostKit/ProcessResult.hpp"
#include "ProcessHostKit/ProcessSpec.hpp"

namespace sayvelo {

/// Runs one executable per call. Implementations are usable from any thread.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    /// Runs `spec` and returns what the child produced; a non-zero exit is a result. Blocks the
    /// calling thread (a worker, never the main thread) until the child has ended. Throws
    /// `ProcessError` (the mock throws whatever its handler throws).
    virtual ProcessResult run(const ProcessSpec &spec) = 0;
};

} // namespace sayvelo
