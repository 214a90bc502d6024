// The hotkey step's try-it session: transcripts into a field, nothing pasted, live diagnostics.
#pragma once

#include "Dictation/DictationState.hpp"
#include "Onboarding/StepDictationScope.hpp"

#include <AudioKit/MicDiagnostics.hpp>
#include <Core/Clock.hpp>
#include <Core/MainQueue.hpp>
#include <Core/WeakToken.hpp>

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

class DictationCoordinator;
class SettingsWorker;

/// Lives exactly as long as the hotkey step shows. Built, it turns paste suppression on,
/// installs the transcript callback and refreshes the coordinator's microphone diagnostics now
/// and every second; destroyed, whenever that happens, it turns suppression off, clears the
/// callback, stops the refresh and takes down the panel of a try that has ended, so no later
/// dictation stays unpasted and no panel stays behind. Main thread only.
class DictationTryOut {
public:
    struct Services {
        DictationCoordinator &coordinator;
        /// Reads the recorder's diagnostics; runs on `worker`.
        std::function<MicDiagnostics()> readDiagnostics;
        SettingsWorker &worker;
        Clock &clock;
        MainQueue &mainQueue;
    };

    explicit DictationTryOut(Services services);
    ~DictationTryOut();
    DictationTryOut(const DictationTryOut &) = delete;
    DictationTryOut &operator=(const DictationTryOut &) = delete;

    const std::string &liveText() const { return m_liveText; }
    /// The user edited the field.
    void setLiveText(std::string text) { m_liveText = std::move(text); }
    /// Called after a transcript changed the field.
    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

    /// What the field holds once `text` arrives: the trimmed field, a space and `text`, or
    /// `text` alone when the field holds only blanks.
    static std::string joined(const std::string &field, const std::string &text);
    /// "48000 Hz, 1 ch", or "— no input" before the microphone delivered anything.
    static std::string formatLabel(const MicDiagnostics &diagnostics);
    /// "Error: " and the message while `state` is a failure, else none: a dictation that fails
    /// on this step says why in the try-it card.
    static std::optional<std::string> errorLine(const DictationState &state);

private:
    void refreshDiagnostics();
    void scheduleRefresh();

    Services m_services;
    StepDictationScope m_scope;
    std::string m_liveText;
    std::function<void()> m_onChanged;
    std::optional<Clock::TimerId> m_timer;
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
