// How one call on the auth store ended, carried from the worker back to the screen.
#pragma once

#include <SyncKit/AuthError.hpp>

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace sayvelo {

class AuthStore;

/// Success, an `AuthError`, or any other failure with its description. Plain value; any thread.
struct AuthCallResult {
    std::optional<AuthError> authError;
    std::optional<std::string> otherFailure;

    bool succeeded() const { return !authError && !otherFailure; }
};

/// Runs `call` and turns what it throws into an `AuthCallResult`; never throws.
template <typename Call> AuthCallResult captureAuthCall(Call &&call) noexcept
{
    try {
        std::forward<Call>(call)();
        return {};
    } catch (const AuthError &error) {
        return {error, std::nullopt};
    } catch (const std::exception &error) {
        return {std::nullopt, std::string(error.what())};
    } catch (...) {
        return {std::nullopt, std::string("unknown error")};
    }
}

/// A call after which the user may be signed in: how it ended and whether a session came of it.
struct SessionCallResult {
    AuthCallResult call;
    bool hasSession = false;
};

/// The browser sign-in with Google ("email profile openid"). Blocks while the browser flow runs;
/// success is read from the store's own session once the call returns, since the screens'
/// mirror hears of it only later through the change loop.
SessionCallResult signInWithGoogle(AuthStore &store);

} // namespace sayvelo
