// What the card after a paste shows, and when it goes away.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/WeakToken.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

class MainQueue;

/// The pasted text and whether the card is up. `show` replaces the text and restarts the
/// countdown (a countdown of an earlier show never hides the card); "Copy" puts exactly the
/// text on the clipboard and hides the card; the close button only hides it. Main thread only;
/// owned by the preview overlay. The countdown runs on `clock` and comes back through
/// `mainQueue`; both must outlive the model.
class TranscriptionPreviewModel {
public:
    /// `writeToClipboard` replaces the clipboard's content by a plain text; called on the main
    /// thread.
    TranscriptionPreviewModel(MainQueue &mainQueue, Clock &clock,
                              std::function<void(const std::string &)> writeToClipboard);
    ~TranscriptionPreviewModel();
    TranscriptionPreviewModel(const TranscriptionPreviewModel &) = delete;
    TranscriptionPreviewModel &operator=(const TranscriptionPreviewModel &) = delete;

    /// Shows `text` until `autoDismissAfter` has passed, the card is closed or "Copy" is used.
    void show(std::string text, Clock::Duration autoDismissAfter);
    /// "Copy": the text goes to the clipboard, then the card hides.
    void copy();
    /// The close button, and the end of the countdown.
    void dismiss();

    bool isShown() const { return m_shown; }
    const std::string &text() const { return m_text; }

    /// Called after every show and every hide.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    void cancelCountdown();
    void changed();

    MainQueue &m_mainQueue;
    Clock &m_clock;
    std::function<void(const std::string &)> m_writeToClipboard;
    std::function<void()> m_onChange;
    std::string m_text;
    bool m_shown = false;
    std::optional<Clock::TimerId> m_countdown;
    // Raised by every show and hide: a countdown that already fired for an earlier show finds
    // it changed and does nothing.
    std::uint64_t m_generation = 0;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
