// The account vocabulary's small operations: provider look-up, error texts, change names.
#include "SyncKit/AuthChange.hpp"
#include "SyncKit/AuthError.hpp"
#include "SyncKit/OAuthProvider.hpp"

#include <Core/Assert.hpp>

#include <fmt/format.h>

namespace sayvelo {

// Maps account values to and from text: a provider is found by its raw value, an error kind
// becomes the description an `AuthError` carries, and a change kind becomes its name. The named
// factories pair a kind with its text and pass both to the constructor, which has `describe` build
// the description once. The functions here keep no shared state and need no order of calls. A raw
// value that matches no provider gives an empty result, not an error.
std::optional<OAuthProvider> OAuthProvider::fromRawValue(std::string_view rawValue)
{
    for (const auto &provider : allCases()) {
        if (provider.rawValue() == rawValue) {
            return provider;
        }
    }
    return std::nullopt;
}

namespace {

// `Unknown` passes its text through with no prefix, and the kinds from `NotConfigured` on ignore
// `text`.
std::string describe(AuthError::Kind kind, const std::string &text)
{
    switch (kind) {
    case AuthError::Kind::NetworkFailure:
        return fmt::format("network failure: {}", text);
    case AuthError::Kind::OAuthFailed:
        return fmt::format("browser sign-in failed: {}", text);
    case AuthError::Kind::OAuthProviderNotEnabled:
        return fmt::format("sign-in provider not enabled: {}", text);
    case AuthError::Kind::SignOutFailed:
        return fmt::format("sign-out failed: {}", text);
    case AuthError::Kind::Unknown:
        return text;
    case AuthError::Kind::NotConfigured:
        return "no account backend configured";
    case AuthError::Kind::InvalidCredentials:
        return "invalid credentials";
    case AuthError::Kind::EmailNotConfirmed:
        return "e-mail address not confirmed";
    case AuthError::Kind::OAuthCancelled:
        return "browser sign-in cancelled";
    }
    // Each case above returns, so control gets here only with a value outside the listed kinds; a
    // new kind needs its own case.
    SAYVELO_UNREACHABLE("unknown AuthError kind");
}

} // namespace

// Members are initialised in declaration order, so `m_kind` and `m_text` must be declared before
// `m_description`, which reads both.
AuthError::AuthError(Kind kind, std::string text)
    : m_kind(kind), m_text(std::move(text)), m_description(describe(m_kind, m_text))
{
}

AuthError AuthError::networkFailure(std::string reason)
{
    return {Kind::NetworkFailure, std::move(reason)};
}
AuthError AuthError::oauthFailed(std::string reason)
{
    return {Kind::OAuthFailed, std::move(reason)};
}
// The text here is the provider, not a reason; `describe` puts it after the colon.
AuthError AuthError::oauthProviderNotEnabled(std::string provider)
{
    return {Kind::OAuthProviderNotEnabled, std::move(provider)};
}
AuthError AuthError::signOutFailed(std::string reason)
{
    return {Kind::SignOutFailed, std::move(reason)};
}
AuthError AuthError::unknown(std::string reason)
{
    return {Kind::Unknown, std::move(reason)};
}
AuthError AuthError::notConfigured()
{
    return {Kind::NotConfigured, {}};
}
AuthError AuthError::invalidCredentials()
{
    return {Kind::InvalidCredentials, {}};
}
AuthError AuthError::emailNotConfirmed()
{
    return {Kind::EmailNotConfirmed, {}};
}
AuthError AuthError::oauthCancelled()
{
    return {Kind::OAuthCancelled, {}};
}

// Returns string literals, so the pointer stays valid for the whole run and must not be freed.
const char *caseName(AuthChange::Kind kind)
{
    switch (kind) {
    case AuthChange::Kind::SignedIn:
        return "signedIn";
    case AuthChange::Kind::TokenRefreshed:
        return "tokenRefreshed";
    case AuthChange::Kind::UserUpdated:
        return "userUpdated";
    case AuthChange::Kind::SignedOut:
        return "signedOut";
    }
    SAYVELO_UNREACHABLE("unknown AuthChange kind");
}

} // namespace sayvelo
