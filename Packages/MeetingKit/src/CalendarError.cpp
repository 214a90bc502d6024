// The calendar error's cases and their descriptions for the log.
#include "MeetingKit/CalendarError.hpp"

#include <Core/Assert.hpp>

#include <fmt/format.h>

namespace sayvelo {
namespace {

// Builds the text that a calendar error carries for the log. The named factories pick the kind and
// go through one constructor, which stores kind, status and reason and composes the text once.
// Only http supplies a status; the other factories pass 0, and kinds whose text has no detail pass
// an empty reason.
std::string describe(CalendarError::Kind kind, std::int64_t status, const std::string &reason)
{
    switch (kind) {
    case CalendarError::Kind::Http:
        return fmt::format("HTTP status {}", status);
    case CalendarError::Kind::OauthFailed:
        return "sign-in failed: " + reason;
    case CalendarError::Kind::Decoding:
        return "unreadable answer: " + reason;
    case CalendarError::Kind::NotConfigured:
        return "Google Calendar is not configured";
    case CalendarError::Kind::OauthCancelled:
        return "sign-in cancelled";
    }
    SAYVELO_UNREACHABLE("unknown calendar error");
}

} // namespace

// Members are initialised in the order the class declares them, so m_reason has to be declared
// before m_what: the text is built from m_reason after the parameter has been moved from.
CalendarError::CalendarError(Kind kind, std::int64_t status, std::string reason)
    : m_kind(kind), m_status(status), m_reason(std::move(reason)),
      m_what(describe(kind, status, m_reason))
{
}

CalendarError CalendarError::http(std::int64_t status)
{
    return CalendarError(Kind::Http, status, {});
}

CalendarError CalendarError::oauthFailed(std::string reason)
{
    return CalendarError(Kind::OauthFailed, 0, std::move(reason));
}

CalendarError CalendarError::decoding(std::string reason)
{
    return CalendarError(Kind::Decoding, 0, std::move(reason));
}

CalendarError CalendarError::notConfigured()
{
    return CalendarError(Kind::NotConfigured, 0, {});
}

CalendarError CalendarError::oauthCancelled()
{
    return CalendarError(Kind::OauthCancelled, 0, {});
}

} // namespace sayvelo
