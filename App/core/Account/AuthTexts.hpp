// The words of the sign-in screens: failures, provider names, form checks and the dashboard link.
#pragma once

#include "Account/AuthCall.hpp"

#include <SyncKit/AuthError.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo::AuthTexts {

/// The backend dashboard's start page; the providers page of a project lies below it.
inline constexpr std::string_view kDashboardURL = "https://supabase.com/dashboard";

/// What the user reads for a failed sign-in, case by case (network failures add the reason in
/// parentheses; provider-not-enabled names the provider and points at the dashboard). Pure; any
/// thread.
std::string describe(const AuthError &error);

/// "Couldn't sign in: <description>".
std::string genericFailure(std::string_view description);

/// "Couldn't sign out: <description>".
std::string signOutFailure(std::string_view description);

/// The text of a failed sign-in call: `describe` for an `AuthError`, `genericFailure` for any
/// other failure; empty for a success.
std::string failureText(const AuthCallResult &result);

/// Every word with its first letter in title case and its other letters in lower case; a word
/// starts at a letter that follows anything but a letter or a combining mark ("mary-ann" gives
/// "Mary-Ann"). Pure; any thread.
std::string capitalized(std::string_view text);

/// Whether an e-mail sign-in may be sent: the address holds an "@" anywhere and the password has
/// at least 6 user-perceived characters. Nothing is trimmed. Pure; any thread.
bool hasSubmittableCredentials(std::string_view email, std::string_view password);

/// The dashboard page of the backend project's auth providers: the project reference is the
/// first label of the backend address's host. Without an address or host, the dashboard's start
/// page. Pure; any thread.
std::string providersDashboardURL(const std::optional<std::string> &backendURL);

/// "Enable <Provider> in Supabase →".
std::string enableProviderLabel(std::string_view provider);

} // namespace sayvelo::AuthTexts
