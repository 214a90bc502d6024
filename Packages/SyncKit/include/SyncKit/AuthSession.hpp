// The signed-in account as the application sees it.
#pragma once

#include <Core/AppClock.hpp>

#include <optional>
#include <string>

namespace sayvelo {

/// One signed-in account with its tokens. Lives only in memory; never written to disk.
/// Immutable value; any thread.
struct AuthSession {
    AuthSession(std::string userID, std::optional<std::string> email, std::string accessToken,
                std::optional<std::string> refreshToken, Instant expiresAt)
        : userID(std::move(userID)), email(std::move(email)), accessToken(std::move(accessToken)),
          refreshToken(std::move(refreshToken)), expiresAt(expiresAt)
    {
    }

    /// The account's identifier as the backend gives it (the backend's adapter gives the
    /// upper-case UUID form; consumers that need another form convert it themselves).
    std::string userID;
    std::optional<std::string> email;
    /// The bearer token of the backend service.
    std::string accessToken;
    std::optional<std::string> refreshToken;
    /// When `accessToken` expires.
    Instant expiresAt;

    /// All five fields equal; times compare exactly.
    friend bool operator==(const AuthSession &, const AuthSession &) = default;
};

} // namespace sayvelo
