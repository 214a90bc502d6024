// The paste: save, write, keystroke, wait for the target's fetch, restore.
#include "TextInjectionKit/PasteService.hpp"

#include "TextInjectionKit/TextInjectionError.hpp"

#include <Core/Assert.hpp>

#include <algorithm>
#include <string_view>
#include <thread>
#include <utility>

namespace sayvelo {

namespace {

// White space and line breaks, ASCII and Unicode (space separators, NEL, LS, PS).
bool isBlank(std::string_view text)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == ' ' || (c >= '\t' && c <= '\r')) {
            ++pos;
            continue;
        }
        static constexpr std::string_view kMultiByteSpaces[] = {
            "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
            "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
            "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
        bool matched = false;
        for (std::string_view space : kMultiByteSpaces) {
            if (text.substr(pos, space.size()) == space) {
                pos += space.size();
                matched = true;
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}

} // namespace

PasteService::PasteService(std::unique_ptr<Pasteboard> pasteboard, std::unique_ptr<Paster> paster,
                           std::chrono::milliseconds holdForTargetApp)
    : m_pasteboard(std::move(pasteboard)), m_paster(std::move(paster)),
      m_holdForTargetApp(holdForTargetApp)
{
    SAYVELO_ASSERT(m_pasteboard && m_paster && "a paste service needs a pasteboard and a paster");
}

void PasteService::paste(const std::string &text)
{
    if (isBlank(text)) {
        throw TextInjectionError(TextInjectionError::Case::EmptyText);
    }
    std::lock_guard lock(m_mutex);
    const auto saved = m_pasteboard->snapshot();
    m_pasteboard->writeString(text);
    try {
        m_paster->invoke();
    } catch (...) {
        m_pasteboard->restore(saved);
        throw;
    }
    // Restoring before the target has fetched the text would make it paste the user's
    // previous content (possibly a password), so wait for the fetch, within a bound.
    const auto keystrokeSent = std::chrono::steady_clock::now();
    m_pasteboard->waitForStringFetch(m_holdForTargetApp);
    const auto held = std::chrono::steady_clock::now() - keystrokeSent;
    const auto minimum =
        std::min<std::chrono::steady_clock::duration>(kMinimumHold, m_holdForTargetApp);
    if (held < minimum) {
        std::this_thread::sleep_for(minimum - held);
    }
    m_pasteboard->restore(saved);
}

} // namespace sayvelo
