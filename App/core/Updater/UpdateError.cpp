// The texts of the update failures.
#include "Updater/UpdateError.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

// Builds each failure through a named function that fixes its kind, keeping a detailed reason for
// the log apart from the text shown to the user. Only an HTTP failure carries a non-zero status.
UpdateError UpdateError::networkError(std::string reason)
{
    return {Kind::NetworkError, 0, std::move(reason)};
}

UpdateError UpdateError::httpError(std::int64_t status)
{
    return {Kind::HttpError, status, "the server answered with status " + std::to_string(status)};
}

UpdateError UpdateError::invalidFeed(std::string reason)
{
    return {Kind::InvalidFeed, 0, std::move(reason)};
}

UpdateError UpdateError::invalidSignature(std::string reason)
{
    return {Kind::InvalidSignature, 0, std::move(reason)};
}

UpdateError UpdateError::storageError(std::string reason)
{
    return {Kind::StorageError, 0, std::move(reason)};
}

// Mostly fixed sentences chosen by kind, so the logged reason stays out of the dialog. A storage
// error is the exception and appends it, while an HTTP error inserts its number, as in "(status
// 404)".
std::string UpdateError::userMessage() const
{
    switch (m_kind) {
    case Kind::NetworkError:
        return "An error occurred while contacting the update server. Check your connection and "
               "try again.";
    case Kind::HttpError:
        return "The update server answered with an error (status " + std::to_string(m_status) +
               "). Try again later.";
    case Kind::InvalidFeed:
        return "The update information could not be read. Try again later.";
    case Kind::InvalidSignature:
        return "The update is improperly signed and could not be validated. It has been "
               "deleted; nothing was installed.";
    case Kind::StorageError:
        return "The update could not be saved to disk: " + m_reason;
    }
    // The switch has no default, so compilers can warn when a new kind lacks a text.
    SAYVELO_UNREACHABLE("unknown update error");
}

} // namespace sayvelo
