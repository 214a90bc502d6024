// The preview card's text, countdown and copy action.
#include "Overlays/TranscriptionPreviewModel.hpp"

#include <Core/MainQueue.hpp>

namespace sayvelo {

TranscriptionPreviewModel::TranscriptionPreviewModel(
    MainQueue &mainQueue, Clock &clock, std::function<void(const std::string &)> writeToClipboard)
    : m_mainQueue(mainQueue), m_clock(clock), m_writeToClipboard(std::move(writeToClipboard))
{
}

// Cancelling here uses the clock, so the clock must outlive the model.
TranscriptionPreviewModel::~TranscriptionPreviewModel()
{
    cancelCountdown();
}

void TranscriptionPreviewModel::show(std::string text, Clock::Duration autoDismissAfter)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    cancelCountdown();
    m_text = std::move(text);
    m_shown = true;
    // Marks this showing, so a dismissal already posted for an earlier text no longer matches and
    // cannot close the new one.
    const auto generation = ++m_generation;
    // The timer callback only posts to the queue, which it captures directly; the model is not
    // touched until the posted task has checked the token. That check must come before the
    // generation is read.
    m_countdown = m_clock.schedule(
        autoDismissAfter, [&queue = m_mainQueue, alive = m_tokens.token(), this, generation] {
            queue.post([alive, this, generation] {
                if (alive.isAlive() && generation == m_generation) {
                    // This countdown has already fired, so it is forgotten before `dismiss` could
                    // cancel it.
                    m_countdown.reset();
                    dismiss();
                }
            });
        });
    changed();
}

void TranscriptionPreviewModel::copy()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_writeToClipboard) {
        m_writeToClipboard(m_text);
    }
    dismiss();
}

void TranscriptionPreviewModel::dismiss()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    cancelCountdown();
    ++m_generation;
    // Dismissing a hidden card does not notify the listener again.
    if (m_shown) {
        m_shown = false;
        changed();
    }
}

void TranscriptionPreviewModel::cancelCountdown()
{
    if (m_countdown) {
        m_clock.cancel(*m_countdown);
        m_countdown.reset();
    }
}

void TranscriptionPreviewModel::changed()
{
    if (m_onChange) {
        m_onChange();
    }
}

} // namespace sayvelo
