// The test-drive step: the stored hotkey registered again, nothing pasted, a live status line.
#pragma once

#include "Dictation/DictationState.hpp"
#include "Onboarding/StepDictationScope.hpp"

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>

#include <functional>
#include <string>

namespace sayvelo {

class DictationCoordinator;
class SettingsStore;
class SettingsWorker;

/// Lives exactly as long as the test-drive step shows. Built, it turns paste suppression on,
/// reads the stored hotkey and mode and registers the stored hotkey again; destroyed, whenever
/// that happens, it turns suppression off and takes down the panel of a try that has ended.
/// Main thread only.
class TestDriveSession {
public:
    /// The colours the status dot takes.
    enum class Tint { Muted, Deep, Recording, Accent };
    struct Status {
        std::string text;
        Tint tint;
        friend bool operator==(const Status &, const Status &) = default;
    };

    TestDriveSession(DictationCoordinator &coordinator, SettingsStore &settings,
                     SettingsWorker &worker);
    TestDriveSession(const TestDriveSession &) = delete;
    TestDriveSession &operator=(const TestDriveSession &) = delete;

    const std::string &hotkey() const { return m_hotkey; }
    const std::string &mode() const { return m_mode; }
    /// True once the attempt to register the stored hotkey has ended, successful or not.
    bool pipelineReady() const { return m_pipelineReady; }
    /// "Hold Right Alt and say anything. …", "Tap" in tap mode.
    std::string subtitle() const;
    Status status() const;
    static Status status(const DictationState &state, const std::string &lastText,
                         bool pipelineReady);

    void setOnChanged(std::function<void()> onChanged) { m_onChanged = std::move(onChanged); }

private:
    void notifyChanged();

    DictationCoordinator &m_coordinator;
    StepDictationScope m_scope;
    std::string m_hotkey = "RightOption";
    std::string m_mode = "push";
    bool m_pipelineReady = false;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

/// "Right Alt" and the like for a hotkey settings string; "your hotkey" when it does not parse.
std::string hotkeyLabel(const std::string &raw);

} // namespace sayvelo
