// The failures of talking to the sync backend.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// A request the backend refused or answered with something unusable. `what()` is the text the
/// sync status shows after the table name, such as "HTTP 409: duplicate key value". It never
/// holds a credential. Plain value; any thread.
class SyncError : public std::exception {
public:
    enum class Kind {
        /// The backend answered with an error status; `message` is its own explanation.
        Rejected,
        /// The request could not be built or the answer was not what the backend sends.
        InvalidResponse,
    };

    static SyncError rejected(std::int64_t status, std::string message);
    static SyncError invalidResponse(std::string reason);

    Kind kind() const { return m_kind; }
    /// The HTTP status of `Rejected`; 0 otherwise.
    std::int64_t status() const { return m_status; }

    const char *what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const SyncError &a, const SyncError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status &&
               a.m_description == b.m_description;
    }

private:
    SyncError(Kind kind, std::int64_t status, std::string description);

    Kind m_kind;
    std::int64_t m_status;
    std::string m_description;
};

} // namespace sayvelo
