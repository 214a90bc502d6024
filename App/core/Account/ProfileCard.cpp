// The profile popover's derived texts.
#include "Account/ProfileCard.hpp"

#include "Account/AuthTexts.hpp"
#include "Shell/SidebarText.hpp"

#include <LocalizationKit/TextFormat.hpp>

#include <vector>

namespace sayvelo::ProfileCard {

namespace {

// Derives the profile popover's texts from a session or an address. `header` chooses the
// signed-out or signed-in face and, for the latter, sends the address through `displayName`, which
// cuts it with `pieces` and capitalises what is left. The views from `pieces` point into the
// caller's text, so that text must outlive them.
std::vector<std::string_view> pieces(std::string_view text, char separator)
{
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A failed `find` gives the largest possible value, which `min` turns into the end of the
        // text; `start` then passes the size and the loop ends. "a..b" gives "a" and "b".
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            result.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

} // namespace

std::string displayName(std::string_view email)
{
    // "@" and "." are single bytes that never occur inside a longer UTF-8 sequence, so byte
    // splitting keeps every character whole.
    const auto atPieces = pieces(email, '@');
    const std::string_view local = atPieces.empty() ? email : atPieces.front();
    const auto words = pieces(local, '.');
    // Uses `local` rather than the single word, so stops around it are kept: ".ann" is passed on
    // whole.
    if (words.size() < 2) {
        return AuthTexts::capitalized(local);
    }
    std::string name;
    for (const auto word : words) {
        if (!name.empty()) {
            name += ' ';
        }
        name += AuthTexts::capitalized(word);
    }
    return name;
}

ProfileHeader header(const std::optional<AuthSession> &session)
{
    if (!session || !session->email) {
        return ProfileHeader{"", shellText("Signed out"),
                             shellText("Sign in to sync + use Cloud Mode"), false};
    }
    const std::string &email = *session->email;
    return ProfileHeader{initialsFromEmail(email), displayName(email), email, true};
}

std::string versionLine(std::string_view version)
{
    return formatText(shellText("v%@"), {version});
}

} // namespace sayvelo::ProfileCard
