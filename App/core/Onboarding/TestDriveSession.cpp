/*
 * Loads the stored hotkey and activation mode, has the coordinator apply the hotkey, and turns the
 * coordinator's state into a line of text and a dot colour. The constructor starts the chain: a
 * read on the worker, a callback that keeps both values and starts the registration, then the flag
 * that marks the pipeline ready. Both later stages notify the listener, so a view can ask for the
 * subtitle and status afresh. Both also carry a token, so late results do not touch a session that
 * has ended. The status is worked out on request and not stored.
 */
#include "Onboarding/TestDriveSession.hpp"

#include "Dictation/DictationCoordinator.hpp"
#include "Settings/SettingsWorker.hpp"

#include <Core/Task.hpp>
#include <HotkeyKit/HotkeySpec.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>

#include <utility>

namespace sayvelo {
namespace {

// The token and the callback are taken by value so that they live in the coroutine while it is
// suspended. The callback uses the session, which may end during the wait, hence the check after
// it.
Task<void> registerAgain(DictationCoordinator &coordinator, WeakToken alive,
                         std::function<void()> whenDone)
{
    co_await coordinator.applyHotkeyFromSettings();
    if (alive.isAlive()) {
        whenDone();
    }
}

} // namespace

std::string hotkeyLabel(const std::string &raw)
{
    const auto spec = HotkeySpec::fromSettingsString(raw);
    return spec ? spec->displayLabel() : "your hotkey";
}

// The scope suppresses pasting at once rather than after the reads, so a dictation made
// meanwhile is not pasted either.
TestDriveSession::TestDriveSession(DictationCoordinator &coordinator, SettingsStore &settings,
                                   SettingsWorker &worker)
    : m_coordinator(coordinator), m_scope(coordinator)
{
    worker.run(
        [&settings] {
            return std::pair{settings.get(SettingKeys::dictationHotkey()),
                             settings.get(SettingKeys::activationMode())};
        },
        m_tokens.token(),
        [this](std::pair<std::string, std::string> stored) {
            m_hotkey = std::move(stored.first);
            m_mode = std::move(stored.second);
            notifyChanged();
            registerAgain(m_coordinator, m_tokens.token(), [this] {
                m_pipelineReady = true;
                notifyChanged();
            }).detach();
        });
}

std::string TestDriveSession::subtitle() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Any mode other than "tap" reads as "Hold", including the initial "push" shown before the
    // read returns.
    return std::string(m_mode == "tap" ? "Tap" : "Hold") + " " + hotkeyLabel(m_hotkey) +
           " and say anything. We'll transcribe it here so you know the setup works.";
}

TestDriveSession::Status TestDriveSession::status() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return status(m_coordinator.state(), m_coordinator.lastText(), m_pipelineReady);
}

TestDriveSession::Status TestDriveSession::status(const DictationState &state,
                                                  const std::string &lastText, bool pipelineReady)
{
    using Kind = DictationState::Kind;
    const bool haveText = !lastText.empty();
    switch (state.kind()) {
    case Kind::Idle:
        // Text from an earlier try wins over readiness: the line already says "Done." while the
        // hotkey is still being registered, and only the muted tint tells the two apart.
        if (haveText) {
            return {"Done. Try again or continue.", pipelineReady ? Tint::Deep : Tint::Muted};
        }
        return {pipelineReady ? "Ready — hold your key and speak" : "Waking up…", Tint::Muted};
    case Kind::WarmingUp:
        // The dot keeps the tint it had in Idle, so a second try does not make it flicker while
        // warming up.
        return {"Starting up — wait for the cue…",
                pipelineReady && haveText ? Tint::Deep : Tint::Muted};
    case Kind::Recording:
    case Kind::Streaming:
        return {"Listening…", Tint::Recording};
    case Kind::Transcribing:
    case Kind::Pasting:
        return {"Transcribing…", Tint::Accent};
    case Kind::Error:
        return {"Error: " + state.message(), Tint::Recording};
    }
    return {"Waking up…", Tint::Muted};
}

void TestDriveSession::notifyChanged()
{
    if (m_onChanged) {
        m_onChanged();
    }
}

} // namespace sayvelo
