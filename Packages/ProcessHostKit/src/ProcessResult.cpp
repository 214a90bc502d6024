// The text views of a run's output.
#include "ProcessHostKit/ProcessResult.hpp"

#include <Core/Utf8.hpp>

namespace sayvelo {

std::string ProcessResult::stdoutString() const
{
    return isValidUtf8(stdoutBytes) ? stdoutBytes : std::string();
}

std::string ProcessResult::stderrString() const
{
    return isValidUtf8(stderrBytes) ? stderrBytes : std::string();
}

} // namespace sayvelo
