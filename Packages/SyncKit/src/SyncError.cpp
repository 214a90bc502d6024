// Sync backend failures and their descriptions.
#include "SyncKit/SyncError.hpp"

#include <fmt/format.h>

namespace sayvelo {

SyncError::SyncError(Kind kind, std::int64_t status, std::string description)
    : m_kind(kind), m_status(status), m_description(std::move(description))
{
}

// Status 404 with an empty message reads "HTTP 404", and with "not found" it reads "HTTP 404: not
// found".
SyncError SyncError::rejected(std::int64_t status, std::string message)
{
    return {Kind::Rejected, status,
            message.empty() ? fmt::format("HTTP {}", status)
                            : fmt::format("HTTP {}: {}", status, message)};
}

// The status is 0 because this failure carries no HTTP code of its own.
SyncError SyncError::invalidResponse(std::string reason)
{
    return {Kind::InvalidResponse, 0, std::move(reason)};
}

} // namespace sayvelo
