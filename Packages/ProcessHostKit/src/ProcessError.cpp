// Texts of the process runner's failures.
#include "ProcessHostKit/ProcessError.hpp"

#include <Core/Assert.hpp>

#include <fmt/format.h>

namespace sayvelo {

// Builds each kind of failure with the one detail it needs, and words it for the user. The
// factories set the kind and a text, time, code or limit, leaving the other fields as constructed;
// `userMessage` then chooses the sentence by kind and reads only that kind's field.
ProcessError ProcessError::binaryNotFound(std::string path)
{
    ProcessError error(Kind::BinaryNotFound);
    error.m_text = std::move(path);
    return error;
}

ProcessError ProcessError::spawnFailed(std::string reason)
{
    ProcessError error(Kind::SpawnFailed);
    error.m_text = std::move(reason);
    return error;
}

ProcessError ProcessError::timedOut(double after)
{
    ProcessError error(Kind::TimedOut);
    error.m_after = after;
    return error;
}

ProcessError ProcessError::nonZeroExit(std::int32_t code, std::string stderrText)
{
    ProcessError error(Kind::NonZeroExit);
    error.m_code = code;
    // The child's error text is kept for callers, but the user's message gives only the code.
    error.m_text = std::move(stderrText);
    return error;
}

ProcessError ProcessError::outputTooLarge(std::size_t limit)
{
    ProcessError error(Kind::OutputTooLarge);
    error.m_limit = limit;
    return error;
}

std::string ProcessError::userMessage() const
{
    switch (m_kind) {
    case Kind::BinaryNotFound:
        return "Binary not found at " + m_text + ".";
    case Kind::SpawnFailed:
        return "Couldn't spawn subprocess: " + m_text;
    case Kind::TimedOut:
        return fmt::format("Subprocess timed out after {:.1f}s.", m_after);
    case Kind::NonZeroExit:
        return fmt::format("Subprocess exited with code {}.", m_code);
    case Kind::OutputTooLarge:
        return fmt::format("Subprocess wrote more than {} bytes of output.", m_limit);
    }
    SAYVELO_UNREACHABLE("unknown process error");
}

const char *ProcessError::what() const noexcept
{
    // The text is stored in the error because the returned pointer must outlive this call; the
    // next call rewrites it.
    m_what = userMessage();
    return m_what.c_str();
}

bool operator==(const ProcessError &a, const ProcessError &b)
{
    // `m_what` is left out, so having called `what` does not make equal errors differ.
    return a.m_kind == b.m_kind && a.m_text == b.m_text && a.m_after == b.m_after &&
           a.m_code == b.m_code && a.m_limit == b.m_limit;
}

} // namespace sayvelo
