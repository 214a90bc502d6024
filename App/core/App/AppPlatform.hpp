// What the composition root gets from the window layer and from areas still to come.
#pragma once

#include "App/AccountServices.hpp"

#include <SyncKit/AuthStore.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class Clock;
class Database;
class DictationOverlay;
class HotkeyRegistry;
class MainQueue;
class Pasteboard;
class SettingsStore;
class UpdateAlertPresenter;

/// A window-layer object the environment keeps for the run without calling it (a floating panel
/// or a notification overlay). Main thread only.
class AppSurface {
public:
    virtual ~AppSurface() = default;
};

/// The panel that shows pasted text for a while. Main thread only.
class TranscriptionPreviewPresenter {
public:
    virtual ~TranscriptionPreviewPresenter() = default;
    virtual void show(const std::string &text, std::chrono::seconds autoDismissAfter) = 0;
};

/// Application updates. Main thread only.
class AppUpdates {
public:
    virtual ~AppUpdates() = default;
    /// The version of an update a check has found, if any.
    virtual std::optional<std::string> availableUpdateVersion() const = 0;
    virtual void checkForUpdates() = 0;
    /// `onChanged` runs whenever the available version changes.
    virtual void setOnAvailableUpdateChanged(std::function<void()> onChanged) { (void)onChanged; }
};

/// The sign-in store and sync engine of a configured account backend.
struct AccountBackend {
    std::unique_ptr<AuthStore> authStore;
    std::unique_ptr<AccountSync> syncEngine;
    std::string supabaseURL;
};

/// Something the user must be told in a window, not only in the log.
struct AppAlert {
    enum class Kind { DictationsNotKept };
    Kind kind;
    std::string title;
    std::string message;
};

/// The parts of the application the composition root builds in its fixed order but does not
/// make itself: window-layer objects, and services of areas that are not part of the build yet,
/// which default to their absent state (no panel, backend not configured); the cloud client,
/// and crash reporting follow the deployment settings. The environment calls each factory once.
/// The services that outlive the environment's own pool (the account backend, the updater, the
/// cloud client) run their background work on the process's shared pool. Main thread only;
/// owned by the application object, outliving the environment.
class AppPlatform {
public:
    virtual ~AppPlatform();

    /// The paste service's pasteboard; memory by default.
    virtual std::unique_ptr<Pasteboard> makePasteboard();
    /// The global hotkeys: the X11 backends by default.
    virtual std::unique_ptr<HotkeyRegistry> makeHotkeyRegistry();
    /// The dictation panel; one without a window by default.
    virtual std::unique_ptr<DictationOverlay> makeFloatingPanel();
    /// The account backend when the deployment settings configure one, waiting on `clock`;
    /// none otherwise.
    virtual std::optional<AccountBackend> buildAccountBackend(Database &database,
                                                              MainQueue &mainQueue, Clock &clock);
    /// The update controller on `clock`: active when the deployment settings configure a feed
    /// and its public key, its dialogs from `makeUpdateAlertPresenter`.
    virtual std::unique_ptr<AppUpdates> makeUpdater(MainQueue &mainQueue, Clock &clock);
    /// The updater's dialogs; by default only logged (no window).
    virtual std::unique_ptr<UpdateAlertPresenter> makeUpdateAlertPresenter();
    /// The preview panel after a paste, counting down on `clock`; none by default.
    virtual std::unique_ptr<TranscriptionPreviewPresenter> makeTranscriptionPreview(Clock &clock);
    virtual std::unique_ptr<AppSurface> makeMeetingNotifier();
    virtual std::unique_ptr<AppSurface> makeUpdateNotifier();
    /// The product cloud client: by default the real one at the deployment's address, sending
    /// through the shared pool, its time-outs measured on `clock` (which outlives it).
    virtual std::unique_ptr<CloudAccount> makeCloud(SettingsStore &settings, MainQueue &mainQueue,
                                                    Clock &clock);
    /// Starts crash reporting when the deployment settings configure its address; hangs are
    /// watched through `mainQueue`.
    virtual void startCrashReporting(MainQueue &mainQueue);
    /// Shows `alert` to the user; only logged by default.
    virtual void presentAlert(const AppAlert &alert);
    /// Activates the application and brings its first main window to the front.
    virtual void activateApplication();
};

} // namespace sayvelo
