// The runner that starts real child processes.
#pragma once

#include "ProcessHostKit/ProcessRunner.hpp"

namespace sayvelo {

/// Forwards each run to `ProcessHost::run`. Stateless; any thread.
class SystemProcessRunner final : public ProcessRunner {
public:
    ProcessResult run(const ProcessSpec &spec) override;
};

} // namespace sayvelo
