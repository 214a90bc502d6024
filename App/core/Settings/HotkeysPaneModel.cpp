// Applying and storing the dictation hotkey, and the activation mode.
#include "Settings/HotkeysPaneModel.hpp"

#include <HotkeyKit/HotkeyError.hpp>
#include <HotkeyKit/HotkeySpec.hpp>
#include <SettingsKit/SettingKeys.hpp>

namespace sayvelo {

// Takes a picked hotkey through registration and then storage, keeping the shown values in step.
// `applyPickerSelection()` shows the string and launches `applyAndStore()`, a detached coroutine
// that persists it on success or calls `showFailure()`, which reads the stored hotkey back. That
// coroutine can outlast the pane, so it takes what it needs as parameters and checks the token
// before touching `pane`. The mode needs no registration and goes straight through `change`.
HotkeysPaneModel::HotkeysPaneModel(SettingsStore &settings, SettingsWorker &worker,
                                   HotkeyApply apply)
    : SettingsPaneModel(settings, worker), m_apply(std::move(apply))
{
}

bool HotkeysPaneModel::showsFnNote() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const auto spec = HotkeySpec::fromSettingsString(m_hotkey);
    // A hotkey that does not parse shows no note, and the modifier key is read only from a
    // modifier-only spec.
    return spec && spec->isModifierOnly() && spec->modifierKey() == HotkeySpec::ModifierKey::Fn;
}

std::string HotkeysPaneModel::modeCaption() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Any mode other than "push" gets the press-twice caption.
    return m_mode == "push" ? "Hold the key while you speak; release to transcribe."
                            : "Press once to start, press again to stop.";
}

void HotkeysPaneModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Carries both values back together, so the pane updates once.
    struct Loaded {
        std::string hotkey;
        std::string mode;
    };
    loadFromStore(
        [](const SettingsStore &settings) {
            return Loaded{settings.get(SettingKeys::dictationHotkey()),
                          settings.get(SettingKeys::activationMode())};
        },
        [this](Loaded loaded) {
            m_hotkey = std::move(loaded.hotkey);
            m_mode = std::move(loaded.mode);
            notifyChanged();
        });
}

void HotkeysPaneModel::setMode(std::string mode)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_mode, SettingKeys::activationMode(), std::move(mode));
}

void HotkeysPaneModel::applyPickerSelection(std::string raw)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_hotkey = raw;
    notifyChanged();
    // The coroutine gets its own copy of `m_apply`, but the store and the worker go by reference
    // and must outlive the task.
    applyAndStore(m_apply, std::move(raw), m_settings, m_worker, token(), this).detach();
}

Task<void> HotkeysPaneModel::applyAndStore(HotkeyApply apply, std::string raw,
                                           SettingsStore &settings, SettingsWorker &worker,
                                           WeakToken alive, HotkeysPaneModel *pane)
{
    std::optional<std::string> failure;
    try {
        // The call shares the `try` with the await, so a throw while making the task and one while
        // running it both become `failure`.
        Task<void> registering = apply(raw);
        co_await std::move(registering);
    } catch (const HotkeyError &error) {
        failure = error.userMessage();
    } catch (...) {
        failure = "Couldn't register hotkey \u2014 try a different combo.";
    }
    if (!failure) {
        // Stored even when the pane has gone: the registry already holds the new hotkey.
        persist(settings, worker, SettingKeys::dictationHotkey(), std::move(raw));
        // The token is tested first because `pane` may dangle; listeners are told only when an old
        // error was actually cleared.
        if (alive.isAlive() && pane->m_pickerError) {
            pane->m_pickerError.reset();
            pane->notifyChanged();
        }
        co_return;
    }
    if (alive.isAlive()) {
        pane->showFailure(std::move(*failure));
    }
}

void HotkeysPaneModel::showFailure(std::string message)
{
    // The message appears at once, while the refused hotkey stays visible until the stored one has
    // been read.
    m_pickerError = std::move(message);
    notifyChanged();
    loadFromStore(
        [](const SettingsStore &settings) { return settings.get(SettingKeys::dictationHotkey()); },
        [this](std::string stored) {
            m_hotkey = std::move(stored);
            notifyChanged();
        });
}

} // namespace sayvelo
