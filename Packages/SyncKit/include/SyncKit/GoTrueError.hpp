// The failures of our client of the backend's auth service.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// A failed auth request. `message()` is the readable text (the service's own message where it
/// gave one); `what()` is the plain description for logs, which starts with the kind's name
/// ("sessionMissing", ...). Neither ever holds a token or a password. Plain value; any thread.
class GoTrueError : public std::exception {
public:
    enum class Kind {
        /// The service answered with an error; `status()` and `code()` say which.
        Api,
        /// The service could not be reached: connection, name resolution or time-out.
        Transport,
        /// No session is held (signed out).
        SessionMissing,
        /// The answer was not what the service documents.
        InvalidResponse,
    };

    static GoTrueError api(std::int64_t status, std::string code, std::string message);
    static GoTrueError transport(std::string message);
    static GoTrueError sessionMissing();
    static GoTrueError invalidResponse(std::string message);

    Kind kind() const { return m_kind; }
    /// The HTTP status of `Api`; 0 otherwise.
    std::int64_t status() const { return m_status; }
    /// The service's error code of `Api` ("invalid_credentials", ...), or empty.
    const std::string &code() const { return m_code; }
    const std::string &message() const { return m_message; }
    const char *what() const noexcept override { return m_description.c_str(); }

private:
    GoTrueError(Kind kind, std::int64_t status, std::string code, std::string message);

    Kind m_kind;
    std::int64_t m_status;
    std::string m_code;
    std::string m_message;
    std::string m_description;
};

} // namespace sayvelo
