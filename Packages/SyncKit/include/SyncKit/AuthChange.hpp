// One change of the backend's session.
#pragma once

#include "SyncKit/AuthSession.hpp"

#include <optional>

namespace sayvelo {

/// A session change: signed in, token refreshed and user updated carry the complete session
/// after the change; signed out carries none. Equal when the case and the session are equal.
/// Immutable value; any thread.
class AuthChange {
public:
    enum class Kind { SignedIn, TokenRefreshed, UserUpdated, SignedOut };

    static AuthChange signedIn(AuthSession session) { return {Kind::SignedIn, std::move(session)}; }
    static AuthChange tokenRefreshed(AuthSession session)
    {
        return {Kind::TokenRefreshed, std::move(session)};
    }
    static AuthChange userUpdated(AuthSession session)
    {
        return {Kind::UserUpdated, std::move(session)};
    }
    static AuthChange signedOut() { return {Kind::SignedOut, std::nullopt}; }

    Kind kind() const { return m_kind; }
    /// The session of the three session-bearing cases; none for signed out.
    const std::optional<AuthSession> &session() const { return m_session; }

    friend bool operator==(const AuthChange &, const AuthChange &) = default;

private:
    AuthChange(Kind kind, std::optional<AuthSession> session)
        : m_kind(kind), m_session(std::move(session))
    {
    }

    Kind m_kind;
    std::optional<AuthSession> m_session;
};

/// The case name for logs ("signedIn", ...); never the session's tokens.
const char *caseName(AuthChange::Kind kind);

} // namespace sayvelo
