// Pastes a text at the cursor of the focused application and gives the pasteboard back.
#pragma once

#include "TextInjectionKit/Pasteboard.hpp"
#include "TextInjectionKit/Paster.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class Clock;

/// Saves every item of the pasteboard, writes the text, has the focused application paste it,
/// waits until that application has fetched the text (at least `kMinimumHold`, at most
/// `holdForTargetApp`, both on `clock`), and writes the saved items back. Pastes run one at a
/// time. Any thread but
/// the GUI thread (a paste blocks, and the clipboard is served from the GUI thread meanwhile);
/// serialises internally. Owned by the composition root.
class PasteService {
public:
    /// The longest wait for the target to fetch the text that the application uses.
    static constexpr std::chrono::milliseconds kDefaultHoldForTargetApp{500};
    /// The text stays on the pasteboard at least this long after the keystroke, even once
    /// something has fetched it: a clipboard manager reads every change at once, and that
    /// fetch says nothing about the target having read it.
    static constexpr std::chrono::milliseconds kMinimumHold{100};

    /// `clock` must outlive the service.
    PasteService(std::unique_ptr<Pasteboard> pasteboard, std::unique_ptr<Paster> paster,
                 std::chrono::milliseconds holdForTargetApp, Clock &clock);

    /// Pastes `text` exactly as given. Throws `TextInjectionError::EmptyText` without touching
    /// the pasteboard when the text is empty or only white space; passes the paster's error on
    /// unchanged after restoring the pasteboard. After every paste the pasteboard holds what it
    /// held before.
    void paste(const std::string &text);

    /// Saves the pasteboard and writes `text` on it now, on the calling thread, so that the
    /// `paste(text)` that follows starts from the keystroke: for a caller on the thread the
    /// pasteboard lives on (the GUI thread), which a worker's visit would have to wait for.
    /// Does nothing for a blank text or while a paste is under way; a `paste` of another text
    /// first gives back what was saved here. Never throws.
    void stage(const std::string &text);

private:
    struct Staged {
        std::string text;
        std::vector<PasteboardItemSnapshot> saved;
    };

    std::mutex m_mutex; // one paste at a time, so none saves another's text as the user's
    std::optional<Staged> m_staged; // guarded by m_mutex
    const std::unique_ptr<Pasteboard> m_pasteboard;
    const std::unique_ptr<Paster> m_paster;
    const std::chrono::milliseconds m_holdForTargetApp;
    Clock &m_clock;
};

} // namespace sayvelo
