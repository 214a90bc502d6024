// Sign-in failure texts and the small checks the sign-in forms share.
#include "Account/AuthTexts.hpp"

#include "Shell/SidebarText.hpp"

#include <Core/Assert.hpp>
#include <Core/UnicodeText.hpp>
#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextFormat.hpp>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace sayvelo::AuthTexts {

namespace {

// Words the outcomes of sign-in calls and checks what the forms hold, without keeping any state.
// failureText takes a call's result and passes it to describe or genericFailure, and describe
// itself falls back to genericFailure for errors with no wording of their own. Provider names go
// through capitalized, which counts letters, digits and combining marks as parts of a word. The
// dashboard link is built from the host that hostOf cuts out of the backend address.
bool continuesWord(UChar32 c)
{
    return u_isalnum(c) || (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// The host of an absolute address: between "://" and the first "/", "?" or "#", without user
// information and port.
std::string hostOf(std::string_view url)
{
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) {
        return {};
    }
    std::string_view rest = url.substr(scheme + 3);
    // The path goes first, so an "@" or ":" inside it is not mistaken for user information or a
    // port.
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        rest = rest.substr(at + 1);
    }
    // The port can be cut only after the user information, which may hold a ":" of its own:
    // "u:p@ref:80" becomes "ref:80" and then "ref".
    rest = rest.substr(0, rest.find(':'));
    return std::string(rest);
}

} // namespace

std::string describe(const AuthError &error)
{
    switch (error.kind()) {
    case AuthError::Kind::NetworkFailure:
        return L10n::Auth::errorNetwork() + " (" + error.text() + ")";
    case AuthError::Kind::OAuthFailed:
    case AuthError::Kind::SignOutFailed:
    case AuthError::Kind::Unknown:
        return genericFailure(error.text());
    case AuthError::Kind::OAuthProviderNotEnabled:
        return capitalized(error.text()) +
               " sign-in isn't turned on for this Supabase project yet. Enable it in the Supabase "
               "dashboard, then try again \u2014 or sign in with email / Skip for now.";
    case AuthError::Kind::NotConfigured:
        return L10n::Auth::errorNotConfigured();
    case AuthError::Kind::InvalidCredentials:
        return L10n::Auth::errorInvalidCredentials();
    case AuthError::Kind::EmailNotConfirmed:
        return L10n::Auth::errorEmailUnconfirmed();
    case AuthError::Kind::OAuthCancelled:
        return L10n::Auth::errorOAuthCancelled();
    }
    SAYVELO_UNREACHABLE("every AuthError case is worded");
}

std::string genericFailure(std::string_view description)
{
    return formatText(L10n::Auth::errorGeneric(), {description});
}

std::string signOutFailure(std::string_view description)
{
    return formatText(shellText("Couldn't sign out: %@"), {description});
}

std::string failureText(const AuthCallResult &result)
{
    if (result.authError) {
        return describe(*result.authError);
    }
    if (result.otherFailure) {
        return genericFailure(*result.otherFailure);
    }
    // A success has no text, so callers test for success first and do not show this as a message.
    return {};
}

std::string capitalized(std::string_view text)
{
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    icu::UnicodeString result;
    bool inWord = false;
    // Steps by whole code points, so a character stored as a surrogate pair is not split.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        const UChar32 c = unicode.char32At(i);
        icu::UnicodeString piece(c);
        // A digit also opens a word, so "3D" becomes "3d": the "3" takes the title-case turn and
        // the "D" is lowered.
        if (!continuesWord(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            // The root locale keeps the result the same for every user language; Turkish rules,
            // for one, would turn "i" into a dotted capital.
            piece.toTitle(nullptr, icu::Locale::getRoot());
        } else {
            piece.toLower(icu::Locale::getRoot());
        }
        // The text is built anew rather than changed in place, because a case mapping can lengthen
        // it: "ß" in title case is "Ss".
        result += piece;
    }
    std::string out;
    result.toUTF8String(out);
    return out;
}

bool hasSubmittableCredentials(std::string_view email, std::string_view password)
{
    // Counting graphemes means an emoji made of several code points adds one, not several, towards
    // the six.
    return email.find('@') != std::string_view::npos && unicode::graphemeCount(password) >= 6;
}

std::string providersDashboardURL(const std::optional<std::string> &backendURL)
{
    const std::string host = backendURL ? hostOf(*backendURL) : std::string();
    // Only a view into `host`, which must therefore stay alive until the result is built.
    std::string_view reference = host;
    // Leading full stops would make the first label empty: ".abc.host" is read as "abc".
    while (!reference.empty() && reference.front() == '.') {
        reference.remove_prefix(1);
    }
    reference = reference.substr(0, reference.find('.'));
    // Reached with no address, an address without "://", or a host that is empty or only full
    // stops.
    if (reference.empty()) {
        return std::string(kDashboardURL);
    }
    return std::string(kDashboardURL) + "/project/" + std::string(reference) + "/auth/providers";
}

std::string enableProviderLabel(std::string_view provider)
{
    return "Enable " + capitalized(provider) + " in Supabase \u2192";
}

} // namespace sayvelo::AuthTexts
