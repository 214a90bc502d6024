// Reading key events out of the Qt event stream for the hotkey capture.
#include "Settings/HotkeyCaptureFilter.hpp"

#include <QCoreApplication>
#include <QKeyEvent>

#include <utility>
#include <vector>

namespace sayvelo {

// Turns the application's key presses and releases into calls on the registered monitors. The
// first monitor added installs the filter and removing the last one takes it out again. In
// between, `eventFilter` selects the key events that reach a window, and `dispatch` finds the
// keysym, lets the translator turn it into a modifier change or a key-down, and calls the handlers
// of that kind.
HotkeyCaptureFilter::HotkeyCaptureFilter(QObject *parent) : QObject(parent) {}

HotkeyCaptureFilter::~HotkeyCaptureFilter()
{
    // The application object may already be gone at shutdown, and then there is nothing to remove
    // the filter from.
    if (m_installed && QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

KeyEventMonitors::Token HotkeyCaptureFilter::addFlagsChangedMonitor(FlagsChangedHandler handler)
{
    const Token token = m_nextToken++;
    m_flagsMonitors.emplace(token, std::move(handler));
    updateInstallation();
    return token;
}

KeyEventMonitors::Token HotkeyCaptureFilter::addKeyDownMonitor(KeyDownHandler handler)
{
    const Token token = m_nextToken++;
    m_keyDownMonitors.emplace(token, std::move(handler));
    updateInstallation();
    return token;
}

// Both maps draw their tokens from `m_nextToken`, so a token is in at most one of them and erasing
// from both removes just that monitor. An unknown token removes nothing.
void HotkeyCaptureFilter::removeMonitor(Token token)
{
    m_flagsMonitors.erase(token);
    m_keyDownMonitors.erase(token);
    updateInstallation();
}

// Acts only when the need for a filter changes. Adding a second monitor to an installed filter
// leaves the map and the translator alone, so modifiers already held are not forgotten.
void HotkeyCaptureFilter::updateInstallation()
{
    const bool wanted = !m_flagsMonitors.empty() || !m_keyDownMonitors.empty();
    if (wanted == m_installed || !QCoreApplication::instance()) {
        return;
    }
    m_installed = wanted;
    if (wanted) {
        // The layout may have changed since the last capture; modifiers start released.
        m_keyboardMap = X11KeyboardMap::load();
        m_translator.reset();
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

bool HotkeyCaptureFilter::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // Qt sends this event ahead of a key press that could be a shortcut; accepting it makes the
    // key arrive as an ordinary press, which `dispatch` can read. With only modifier monitors,
    // shortcuts work as usual.
    case QEvent::ShortcutOverride:
        if (!m_keyDownMonitors.empty()) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // A key event travels from the window to the focus widget and up its parents; the
        // window sees each one exactly once, and first.
        if (watched->isWindowType()) {
            return dispatch(static_cast<QKeyEvent &>(*event));
        }
        return false;
    default:
        return false;
    }
}

bool HotkeyCaptureFilter::dispatch(QKeyEvent &event)
{
    // A held key counts once, at its first press; the repeats go on to their usual receiver.
    if (event.isAutoRepeat()) {
        return false;
    }
    // Zero means that no keysym was found, either because there is no map or because the map has
    // none for this scan code. The keysym Qt reports then takes its place.
    std::uint32_t keysym =
        m_keyboardMap ? m_keyboardMap->levelZeroKeysym(event.nativeScanCode()) : 0;
    if (keysym == 0) {
        keysym = event.nativeVirtualKey();
    }
    const auto xState = event.nativeModifiers();
    const auto translated = event.type() == QEvent::KeyPress
                                ? m_translator.keyPressed(keysym, xState)
                                : m_translator.keyReleased(keysym, xState);
    if (!translated) {
        return false;
    }
    // Handlers may remove monitors (the capture stops at its first key), so call copies.
    if (translated->kind == X11CaptureKeyTranslator::Translated::Kind::FlagsChanged) {
        std::vector<FlagsChangedHandler> handlers;
        for (const auto &[token, handler] : m_flagsMonitors) {
            handlers.push_back(handler);
        }
        for (const auto &handler : handlers) {
            handler(translated->event);
        }
        return false;
    }
    std::vector<KeyDownHandler> handlers;
    for (const auto &[token, handler] : m_keyDownMonitors) {
        handlers.push_back(handler);
    }
    bool consumed = false;
    for (const auto &handler : handlers) {
        // The handler stands on the left of `||` so that it runs even when an earlier one has
        // consumed the key. With results true and then false, both are called and `consumed` stays
        // true.
        consumed = handler(translated->event) || consumed;
    }
    return consumed;
}

} // namespace sayvelo
