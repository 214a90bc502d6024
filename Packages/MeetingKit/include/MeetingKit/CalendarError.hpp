// The failures of the Google Calendar client and of its hosts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// A calendar failure: an HTTP status outside 200...299, a refused or failed sign-in, an
/// answer that cannot be read, a client without configuration. Two errors are equal when case
/// and payload are. Carries no user-facing text. Plain value; any thread.
class CalendarError : public std::exception {
public:
    enum class Kind { Http, OauthFailed, Decoding, NotConfigured, OauthCancelled };

    static CalendarError http(std::int64_t status);
    static CalendarError oauthFailed(std::string reason);
    static CalendarError decoding(std::string reason);
    static CalendarError notConfigured();
    static CalendarError oauthCancelled();

    Kind kind() const { return m_kind; }
    /// The status of `Http`; 0 otherwise.
    std::int64_t status() const { return m_status; }
    /// The reason of `OauthFailed` and `Decoding`; empty otherwise.
    const std::string &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const CalendarError &a, const CalendarError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_reason == b.m_reason;
    }

private:
    CalendarError(Kind kind, std::int64_t status, std::string reason);

    Kind m_kind;
    std::int64_t m_status;
    std::string m_reason;
    std::string m_what;
};

} // namespace sayvelo
