// The runner that starts real child processes.
#include "ProcessHostKit/SystemProcessRunner.hpp"

#include "ProcessHostKit/ProcessHost.hpp"

namespace sayvelo {

ProcessResult SystemProcessRunner::run(const ProcessSpec &spec)
{
    return ProcessHost::run(spec);
}

} // namespace sayvelo
