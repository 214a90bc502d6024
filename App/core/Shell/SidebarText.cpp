// Initials, chip and status texts of the sidebar.
#include "Shell/SidebarText.hpp"

#include <Core/Assert.hpp>
#include <LocalizationKit/TextLookup.hpp>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace sayvelo {

namespace {

// The user-perceived characters of UTF-8 `text`, each as its own UTF-8 text. Splitting on whole
// characters keeps a full stop followed by a combining mark from counting as a separator.
std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> result;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) {
        // Without break rules each code point stands alone, which only matters for combining
        // sequences; ICU ships its rules, so this does not happen in practice.
        for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
            std::string piece;
            unicode.tempSubStringBetween(i, unicode.moveIndex32(i, 1)).toUTF8String(piece);
            result.push_back(std::move(piece));
        }
        return result;
    }
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        result.push_back(std::move(piece));
    }
    return result;
}

using Characters = std::vector<std::string>;

// `text` split at every character equal to `separator`, dropping empty pieces.
std::vector<Characters> split(const Characters &text, std::string_view separator)
{
    std::vector<Characters> pieces;
    Characters current;
    for (const std::string &character : text) {
        if (character == separator) {
            if (!current.empty()) {
                pieces.push_back(std::move(current));
                current.clear();
            }
        } else {
            current.push_back(character);
        }
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    return pieces;
}

std::string uppercased(const std::string &text)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    unicode.toUpper(icu::Locale::getRoot());
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

} // namespace

std::string initialsFromEmail(const std::optional<std::string> &email)
{
    if (!email || email->empty()) {
        return {};
    }
    const std::vector<Characters> atPieces = split(characters(*email), "@");
    const Characters local = atPieces.empty() ? Characters{} : atPieces.front();
    const std::vector<Characters> dotPieces = split(local, ".");
    std::string result;
    if (dotPieces.size() >= 2) {
        result = dotPieces[0].front() + dotPieces[1].front();
    } else {
        for (std::size_t i = 0; i < local.size() && i < 2; ++i) {
            result += local[i];
        }
    }
    return uppercased(result);
}

std::string modeChipLabel(bool cloudMode, const std::optional<CloudUsage> &usage,
                          bool signedIn)
{
    if (!cloudMode) {
        return "BYOK";
    }
    if (usage && usage->plan == "pro") {
        return "PRO";
    }
    if (usage && usage->plan == "free") {
        return "FREE";
    }
    return signedIn ? "FREE" : "SIGN IN";
}

std::string syncStatusLine(const SyncStatus &status)
{
    switch (status.kind()) {
    case SyncStatus::Kind::Syncing:
        return "Syncing " + std::to_string(status.pending()) + "\u2026";
    case SyncStatus::Kind::Error:
        return "Sync issue";
    case SyncStatus::Kind::Offline:
        return "Offline";
    case SyncStatus::Kind::Idle:
        return "Synced";
    }
    SAYVELO_UNREACHABLE("unknown sync status");
}

std::string emailLine(const std::optional<std::string> &email)
{
    return email ? *email : std::string("Sign in");
}

std::string shellText(std::string_view english)
{
    return TextLookup::shared().text(english, english);
}

} // namespace sayvelo
