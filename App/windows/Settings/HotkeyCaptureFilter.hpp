// The application-wide key-event filter that feeds the hotkey capture while it listens.
#pragma once

#include <Hotkeys/KeyEventMonitors.hpp>
#include <Hotkeys/X11CaptureKeyTranslator.hpp>
#include <Hotkeys/X11KeyboardMap.hpp>

#include <QObject>

#include <map>
#include <optional>

class QKeyEvent;

namespace sayvelo {

/// Installs itself as the application's event filter while any monitor is added, reads each
/// key press and release of the application's windows once (where it reaches the top-level
/// window), translates it by the key's unshifted X keysym and hands it to the monitors. While a
/// key-down monitor is installed it also accepts every shortcut override, so that Escape,
/// Return and menu shortcuts reach the capture instead of closing a dialog or firing an action.
/// Main thread only; owned by the view that owns the capture, which must outlive it.
class HotkeyCaptureFilter final : public QObject, public KeyEventMonitors {
    Q_OBJECT
public:
    explicit HotkeyCaptureFilter(QObject *parent = nullptr);
    ~HotkeyCaptureFilter() override;

    Token addFlagsChangedMonitor(FlagsChangedHandler handler) override;
    Token addKeyDownMonitor(KeyDownHandler handler) override;
    void removeMonitor(Token token) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateInstallation();
    bool dispatch(QKeyEvent &event);

    std::map<Token, FlagsChangedHandler> m_flagsMonitors;
    std::map<Token, KeyDownHandler> m_keyDownMonitors;
    Token m_nextToken = 1;
    bool m_installed = false;
    X11CaptureKeyTranslator m_translator;
    std::optional<X11KeyboardMap> m_keyboardMap;
};

} // namespace sayvelo
