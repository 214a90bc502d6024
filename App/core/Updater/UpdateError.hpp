// The one failure type of update checks and downloads, with its user-facing texts.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// Why an update check or download failed. Plain value; any thread.
class UpdateError : public std::exception {
public:
    enum class Kind {
        /// The feed or the download could not be reached, or the transfer broke off.
        NetworkError,
        /// The server answered with a status other than 200.
        HttpError,
        /// The feed is not an appcast this updater can read.
        InvalidFeed,
        /// The download is not the file the feed describes (length or signature do not match).
        InvalidSignature,
        /// The download could not be stored in the cache folder.
        StorageError,
    };

    static UpdateError networkError(std::string reason);
    static UpdateError httpError(std::int64_t status);
    static UpdateError invalidFeed(std::string reason);
    static UpdateError invalidSignature(std::string reason);
    static UpdateError storageError(std::string reason);

    Kind kind() const { return m_kind; }
    /// The HTTP status of `HttpError`; 0 otherwise.
    std::int64_t status() const { return m_status; }
    /// What went wrong, for the log; never holds a secret.
    const std::string &reason() const { return m_reason; }

    /// The text shown in the update error alert.
    std::string userMessage() const;
    const char *what() const noexcept override { return m_reason.c_str(); }

private:
    UpdateError(Kind kind, std::int64_t status, std::string reason)
        : m_kind(kind), m_status(status), m_reason(std::move(reason))
    {
    }

    Kind m_kind;
    std::int64_t m_status;
    std::string m_reason;
};

} // namespace sayvelo
