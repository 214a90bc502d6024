// The paste: save, write, keystroke, wait for the target's fetch, restore.
#include "TextInjectionKit/PasteService.hpp"

#include "TextInjectionKit/TextInjectionError.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/UnicodeText.hpp>

#include <algorithm>
#include <utility>

namespace sayvelo {

PasteService::PasteService(std::unique_ptr<Pasteboard> pasteboard, std::unique_ptr<Paster> paster,
                           std::chrono::milliseconds holdForTargetApp, Clock &clock)
    : m_pasteboard(std::move(pasteboard)), m_paster(std::move(paster)),
      m_holdForTargetApp(holdForTargetApp), m_clock(clock)
{
    SAYVELO_ASSERT(m_pasteboard && m_paster && "a paste service needs a pasteboard and a paster");
}

void PasteService::paste(const std::string &text)
{
    if (unicode::isBlank(text)) {
        throw TextInjectionError(TextInjectionError::Case::EmptyText);
    }
    std::lock_guard lock(m_mutex);
    std::vector<PasteboardItemSnapshot> saved;
    if (m_staged && m_staged->text == text) {
        saved = std::move(m_staged->saved);
    } else {
        if (m_staged) {
            m_pasteboard->restore(m_staged->saved);
        }
        saved = m_pasteboard->replaceWithString(text);
    }
    m_staged.reset();
    const std::stop_token fetched = m_pasteboard->stringFetchedToken();
    try {
        m_paster->invoke();
    } catch (...) {
        m_pasteboard->restore(saved);
        throw;
    }
    // Restoring before the target has fetched the text would make it paste the user's
    // previous content (possibly a password), so wait for the fetch, within a bound. The fetch
    // stops the clock's wait early.
    const auto keystrokeSent = m_clock.monotonicNow();
    if (!fetched.stop_requested()) {
        m_clock.sleepFor(m_holdForTargetApp, fetched);
    }
    const auto held = m_clock.monotonicNow() - keystrokeSent;
    const auto minimum = std::min<Clock::Duration>(kMinimumHold, m_holdForTargetApp);
    if (held < minimum) {
        m_clock.sleepFor(minimum - held);
    }
    m_pasteboard->restore(saved);
}

void PasteService::stage(const std::string &text)
{
    if (unicode::isBlank(text)) {
        return;
    }
    // Never wait here: the caller is the thread the pasteboard needs to finish the paste under
    // way. That paste then does the saving and writing itself.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    if (m_staged) {
        m_pasteboard->restore(m_staged->saved);
    }
    m_staged = Staged{text, m_pasteboard->replaceWithString(text)};
}

} // namespace sayvelo
