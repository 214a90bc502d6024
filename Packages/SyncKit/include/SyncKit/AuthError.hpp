// The failures of signing in, signing up and signing out.
#pragma once

#include <exception>
#include <string>

namespace sayvelo {

/// The error of every sign-in operation. It carries no wording for the user: the sign-in screens
/// word each case themselves. `what()` gives a description for logs and failure texts (never a
/// credential). Two errors are equal when they have the same case and, for the cases with a
/// text, equal texts. Plain value; any thread.
class AuthError : public std::exception {
public:
    enum class Kind {
        NetworkFailure,
        OAuthFailed,
        OAuthProviderNotEnabled,
        SignOutFailed,
        Unknown,
        NotConfigured,
        InvalidCredentials,
        EmailNotConfirmed,
        OAuthCancelled,
    };

    /// The service was unreachable.
    static AuthError networkFailure(std::string reason);
    /// A browser sign-in failed.
    static AuthError oauthFailed(std::string reason);
    /// The provider is switched off on the service; `provider` is its raw text.
    static AuthError oauthProviderNotEnabled(std::string provider);
    static AuthError signOutFailed(std::string reason);
    /// Any other failure, with the failure's own description.
    static AuthError unknown(std::string reason);
    /// No backend is configured.
    static AuthError notConfigured();
    /// Wrong e-mail address or password.
    static AuthError invalidCredentials();
    /// The account exists but its e-mail address is not confirmed yet.
    static AuthError emailNotConfirmed();
    /// The user cancelled the browser sign-in.
    static AuthError oauthCancelled();

    Kind kind() const { return m_kind; }
    /// The reason (or provider) of the first five cases; empty for the others.
    const std::string &text() const { return m_text; }

    const char *what() const noexcept override { return m_description.c_str(); }

    friend bool operator==(const AuthError &a, const AuthError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    AuthError(Kind kind, std::string text);

    Kind m_kind;
    std::string m_text;
    std::string m_description;
};

} // namespace sayvelo
