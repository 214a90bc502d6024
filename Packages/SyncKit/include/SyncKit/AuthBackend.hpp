// The interface every sign-in backend implements.
#pragma once

#include "SyncKit/AuthChange.hpp"
#include "SyncKit/AuthSession.hpp"
#include "SyncKit/OAuthProvider.hpp"

#include <Core/Channel.hpp>

#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

/// A sign-in backend. Every operation but `changes` blocks the calling worker thread until the
/// backend answers and throws the backend's error on failure (`AuthError` for the service's
/// adapter; the interface admits any `std::exception`). Implementations are used from any
/// thread. Owned by the `AuthStore` that is given it.
class AuthBackend {
public:
    virtual ~AuthBackend() = default;

    /// The backend's session changes in the order it observed them. One consumer.
    virtual std::shared_ptr<Channel<AuthChange>> changes() = 0;
    /// The current session; none means signed out. Throws when the backend cannot tell.
    virtual std::optional<AuthSession> currentSession() = 0;
    /// Creates an account. No session means the e-mail address must be confirmed first.
    virtual std::optional<AuthSession> signUp(const std::string &email,
                                              const std::string &password) = 0;
    virtual AuthSession signIn(const std::string &email, const std::string &password) = 0;
    /// Runs the whole browser sign-in; returns once the backend holds the new session (read it
    /// with `currentSession()`). `scopes` are provider scopes separated by blanks.
    virtual void signInWithOAuth(const OAuthProvider &provider,
                                 const std::optional<std::string> &scopes) = 0;
    /// Hands a callback address to whatever waits for it; ignores it otherwise. Never throws.
    virtual void handleCallback(const std::string &url) = 0;
    virtual void signOut() = 0;
};

} // namespace sayvelo
