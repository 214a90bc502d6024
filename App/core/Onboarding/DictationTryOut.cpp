/*
 * Gathers finished transcripts into one text field and keeps the coordinator's microphone
 * diagnostics fresh while it lives. The constructor hooks the transcript callback and starts a
 * chain in which each timer tick hops to the main queue, asks the worker for a reading and arms
 * the next tick. A token guards the work that may arrive after destruction, and the destructor
 * unhooks the callback and cancels the timer.
 */
#include "Onboarding/DictationTryOut.hpp"

#include "Dictation/DictationCoordinator.hpp"
#include "Settings/SettingsWorker.hpp"

#include <chrono>

namespace sayvelo {
namespace {

constexpr auto kRefreshInterval = std::chrono::seconds(1);

std::string trimmed(const std::string &text)
{
    constexpr const char *blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    // For "  hi \n" the first kept character is at 2 and the last at 3, so the length is 3 - 2 + 1
    // = 2.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

DictationTryOut::DictationTryOut(Services services)
    : m_services(std::move(services)), m_scope(m_services.coordinator)
{
    auto &coordinator = m_services.coordinator;
    coordinator.onTranscriptionReady = [this, alive = m_tokens.token()](const std::string &text) {
        // Delivered on the main thread; a transcript after the step went is dropped.
        if (!alive.isAlive()) {
            return;
        }
        m_liveText = joined(m_liveText, text);
        if (m_onChanged) {
            m_onChanged();
        }
    };
    refreshDiagnostics();
    scheduleRefresh();
}

DictationTryOut::~DictationTryOut()
{
    // The callback captures `this`, so it must not stay with the coordinator, which outlives this
    // object.
    m_services.coordinator.onTranscriptionReady = nullptr;
    if (m_timer) {
        m_services.clock.cancel(*m_timer);
    }
}

std::string DictationTryOut::joined(const std::string &field, const std::string &text)
{
    const auto kept = trimmed(field);
    return kept.empty() ? text : kept + " " + text;
}

std::string DictationTryOut::formatLabel(const MicDiagnostics &diagnostics)
{
    // A rate of zero counts as no input, just like a missing rate or channel count.
    if (diagnostics.inputSampleRate && diagnostics.inputChannelCount &&
        *diagnostics.inputSampleRate > 0) {
        return std::to_string(static_cast<long long>(*diagnostics.inputSampleRate)) + " Hz, " +
               std::to_string(*diagnostics.inputChannelCount) + " ch";
    }
    return "— no input";
}

std::optional<std::string> DictationTryOut::errorLine(const DictationState &state)
{
    if (!state.is(DictationState::Kind::Error)) {
        return std::nullopt;
    }
    return "Error: " + state.message();
}

void DictationTryOut::refreshDiagnostics()
{
    // The reply captures the coordinator alone, not this object.
    m_services.worker.run(m_services.readDiagnostics, m_tokens.token(),
                          [&coordinator = m_services.coordinator](MicDiagnostics diagnostics) {
                              coordinator.setMicDiagnostics(std::move(diagnostics));
                          });
}

void DictationTryOut::scheduleRefresh()
{
    // `queue` refers to the main queue itself, so the timer's callback reads no member; `this` is
    // used only after the token check on the main thread.
    m_timer = m_services.clock.schedule(
        kRefreshInterval, [&queue = m_services.mainQueue, this, alive = m_tokens.token()] {
            queue.post([this, alive] {
                if (!alive.isAlive()) {
                    return;
                }
                refreshDiagnostics();
                scheduleRefresh();
            });
        });
}

} // namespace sayvelo
