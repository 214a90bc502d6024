// Key combinations grabbed on the X root window.
#include "HotkeyKit/X11HotkeyBackend.hpp"

#include "HotkeyKit/HotkeyError.hpp"
#include "X11EventThread.hpp"
#include "X11KeySymbols.hpp"

#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <utility>
#include <vector>

namespace sayvelo {

namespace {

// The modifier bit that `keysym`'s key is mapped to, or 0.
unsigned modifierMaskOf(Display *display, KeySym keysym)
{
    const KeyCode keycode = XKeysymToKeycode(display, keysym);
    // Unused slots in the modifier map hold 0, so searching for keycode 0 could match padding and
    // return a wrong bit.
    if (keycode == 0) {
        return 0;
    }
    XModifierKeymap *map = XGetModifierMapping(display);
    if (!map) {
        return 0;
    }
    // The map is a flat array of eight rows with max_keypermod keycodes each, and the row number
    // is the bit number. A key found in row 4 gives 1 << 4, which is Mod2Mask.
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && mask == 0; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            if (map->modifiermap[modifier * map->max_keypermod + i] == keycode) {
                mask = 1u << modifier;
                break;
            }
        }
    }
    // Xlib allocated the map, and the caller has to free it with this function.
    XFreeModifiermap(map);
    return mask;
}

} // namespace

X11HotkeyBackend::X11HotkeyBackend(HotkeyEventCallback yield)
    : m_yield(std::move(yield)), m_log(Log::make("hotkey.x11"))
{
}

// The connection's callbacks hold this object's pointer, so its thread must be joined before the
// members are destroyed.
X11HotkeyBackend::~X11HotkeyBackend()
{
    stop();
}

bool X11HotkeyBackend::canHandle(const HotkeySpec &spec) const
{
    return spec.isCombo();
}

// Call with m_operationMutex held, since it replaces m_connection. The set-up function fills both
// mask arrays on the new thread, and open() waits for it to finish, so the masks are complete
// before a grab or an event uses them.
bool X11HotkeyBackend::installConnectionIfNeeded()
{
    if (m_connection) {
        return true;
    }
    m_connection = X11EventThread::open(
        [this](Display *, XEvent &event) {
            if (event.type == KeyPress || event.type == KeyRelease) {
                handleKeyEvent(event.type == KeyPress, event.xkey.keycode, event.xkey.state);
            }
        },
        [this](Display *display) {
            // Without this a held key would arrive as release-press pairs.
            Bool supported = False;
            XkbSetDetectableAutoRepeat(display, True, &supported);
            const unsigned numLock = modifierMaskOf(display, XK_Num_Lock);
            // The server matches a grab against the exact modifier state, so a plain grab would
            // miss the key while Caps Lock or Num Lock is on. These are the four lock combinations
            // to grab. Without a Num Lock key numLock is 0, and the last two repeat the first two.
            m_lockMasks[0] = 0;
            m_lockMasks[1] = LockMask;
            m_lockMasks[2] = numLock;
            m_lockMasks[3] = LockMask | numLock;
            const unsigned alt = modifierMaskOf(display, XK_Alt_L);
            const unsigned super = modifierMaskOf(display, XK_Super_L);
            m_modifierMasks[0] = ControlMask;
            // Falls back to the customary bit when the key is not mapped. A mask of 0 would make
            // the modifier vanish from the combination.
            m_modifierMasks[1] = alt ? alt : Mod1Mask;
            m_modifierMasks[2] = ShiftMask;
            m_modifierMasks[3] = super ? super : Mod4Mask;
        });
    if (!m_connection) {
        const char *name = std::getenv("DISPLAY");
        m_log->error("XOpenDisplay failed display={}", name ? name : "");
        return false;
    }
    return true;
}

void X11HotkeyBackend::start()
{
    MutexLock operation(m_operationMutex);
    installConnectionIfNeeded();
}

void X11HotkeyBackend::stop()
{
    MutexLock operation(m_operationMutex);
    {
        // This lock must end before the connection is reset: the reset joins the connection's
        // thread, which may be waiting for m_stateMutex in handleKeyEvent.
        MutexLock lock(m_stateMutex);
        m_registrations.clear();
        m_held.clear();
    }
    // Closing the connection releases all of its grabs.
    m_connection.reset();
}

// Replaces what the id was bound to before and throws HotkeyError on failure, leaving the id
// unbound if the grab fails. m_operationMutex is held throughout, but m_stateMutex is not held
// across a call to the connection: that call waits for a thread whose event handler needs
// m_stateMutex, so holding it would deadlock.
void X11HotkeyBackend::registerHotkey(const HotkeyID &id, const HotkeySpec &spec)
{
    if (!spec.isCombo()) {
        throw HotkeyError::comboNotYetSupported();
    }
    MutexLock operation(m_operationMutex);
    if (!installConnectionIfNeeded()) {
        throw HotkeyError::registrationFailed("no X display to watch the keyboard on");
    }
    if (const auto previous = forget(id)) {
        releaseGrab(*previous);
    }
    const std::uint32_t keyID = takeKeyID(); // used up even when the grab fails
    const unsigned modifiers = modifierMaskFor(spec.modifiers());
    const GrabResult grabbed = grab(spec, modifiers);
    throwUnlessGrabbed(grabbed, spec);
    {
        MutexLock lock(m_stateMutex);
        m_registrations.insert_or_assign(id, Registration{grabbed.keycode, modifiers, keyID, spec});
    }
    m_log->debug("registered {} as {} keyID={}", id.rawValue(), spec.settingsString(), keyID);
}

// Removes the bookkeeping and hands back a copy, so the caller can release the grab after
// m_stateMutex is free.
std::optional<X11HotkeyBackend::Registration> X11HotkeyBackend::forget(const HotkeyID &id)
{
    MutexLock lock(m_stateMutex);
    std::optional<Registration> removed;
    if (auto it = m_registrations.find(id); it != m_registrations.end()) {
        removed = it->second;
        m_registrations.erase(it);
    }
    // If the hotkey is down at this moment, its later key release finds no entry and sends no
    // event.
    std::erase_if(m_held, [&](const auto &entry) { return entry.second == id; });
    return removed;
}

std::uint32_t X11HotkeyBackend::takeKeyID()
{
    MutexLock lock(m_stateMutex);
    return m_nextKeyID++;
}

// Turns the spec's modifier set into X mask bits. With the usual layout, control and option give
// 0x4 | 0x8 = 0xC.
unsigned X11HotkeyBackend::modifierMaskFor(const HotkeySpec::ModifierSet &set) const
{
    // In the order of m_modifierMasks.
    const std::uint32_t members[4] = {
        HotkeySpec::ModifierSet::control, HotkeySpec::ModifierSet::option,
        HotkeySpec::ModifierSet::shift, HotkeySpec::ModifierSet::command};
    unsigned modifiers = 0;
    for (int i = 0; i < 4; ++i) {
        if (set.contains(members[i])) {
            modifiers |= m_modifierMasks[i];
        }
    }
    return modifiers;
}

// Does the whole exchange in one call on the connection's thread, so no other work can mix its
// errors in. The lambda may capture locals by reference because call() blocks until it has run.
X11HotkeyBackend::GrabResult X11HotkeyBackend::grab(const HotkeySpec &spec, unsigned modifiers)
{
    const auto keysym = keysymForKeyCode(spec.keyCode());
    GrabResult result;
    try {
        result.outcome = m_connection->call([&](Display *display) {
            result.keycode = keysym ? XKeysymToKeycode(display, *keysym) : 0;
            // Keycode 0 is AnyKey to XGrabKey and would grab the entire keyboard, so a key that is
            // not present must stop here.
            if (result.keycode == 0) {
                return GrabOutcome::NoKey;
            }
            const Window root = DefaultRootWindow(display);
            // Discards errors left by earlier requests, which would otherwise count against this
            // grab.
            m_connection->takeErrors();
            for (unsigned lock : m_lockMasks) {
                XGrabKey(display, static_cast<int>(result.keycode), modifiers | lock, root, False,
                         GrabModeAsync, GrabModeAsync);
            }
            // The server reports a grab conflict asynchronously: wait for the answers.
            XSync(display, False);
            for (const auto &error : m_connection->takeErrors()) {
                if (error.majorCode == X_GrabKey) {
                    result.errorCode = error.errorCode;
                }
            }
            // Some of the four grabs may have succeeded even though another failed. All are
            // undone, so the combination is not left working for just some lock states.
            if (result.errorCode != 0) {
                for (unsigned lock : m_lockMasks) {
                    XUngrabKey(display, static_cast<int>(result.keycode), modifiers | lock, root);
                }
                XSync(display, False);
                return GrabOutcome::Taken;
            }
            return GrabOutcome::Grabbed;
        });
    } catch (const X11ConnectionLost &) {
        result.outcome = GrabOutcome::ConnectionLost;
    }
    return result;
}

// Returns normally for Grabbed alone; the other outcomes are logged and thrown as the HotkeyError
// that fits.
void X11HotkeyBackend::throwUnlessGrabbed(const GrabResult &result, const HotkeySpec &spec)
{
    switch (result.outcome) {
    case GrabOutcome::Grabbed:
        return;
    case GrabOutcome::NoKey:
        m_log->error("XGrabKey failed: no key on the keyboard spec={}", spec.settingsString());
        throw HotkeyError::registrationFailed("the key " + spec.settingsString() +
                                              " is not on the keyboard");
    case GrabOutcome::Taken:
        m_log->error("XGrabKey failed: error={} spec={}", result.errorCode, spec.settingsString());
        throw HotkeyError::comboAlreadyTaken(spec.settingsString());
    case GrabOutcome::ConnectionLost:
        m_log->error("XGrabKey failed: connection lost spec={}", spec.settingsString());
        // Dropping the dead connection lets the next registration open a new one;
        // installConnectionIfNeeded would otherwise keep returning the old object.
        m_connection.reset();
        throw HotkeyError::registrationFailed("the X server connection is closed");
    }
    SAYVELO_UNREACHABLE("a grab outcome without a case");
}

// Must be called without m_stateMutex, as it waits for the connection's thread. It undoes all four
// lock variants with the keycode and modifiers stored at registration time.
void X11HotkeyBackend::releaseGrab(const Registration &registration)
{
    if (!m_connection) {
        return;
    }
    try {
        m_connection->call([&](Display *display) {
            const Window root = DefaultRootWindow(display);
            for (unsigned lock : m_lockMasks) {
                XUngrabKey(display, static_cast<int>(registration.keycode),
                           registration.modifiers | lock, root);
            }
            XSync(display, False);
            m_connection->takeErrors();
        });
    } catch (const X11ConnectionLost &) {
        // The server is gone and with it every grab.
    }
}

void X11HotkeyBackend::unregister(const HotkeyID &id)
{
    MutexLock operation(m_operationMutex);
    if (const auto removed = forget(id)) {
        releaseGrab(*removed);
    }
}

void X11HotkeyBackend::unregisterAll()
{
    MutexLock operation(m_operationMutex);
    // The registrations are copied out under the lock and released after it, for the same deadlock
    // reason as in registerHotkey.
    std::vector<Registration> removed;
    {
        MutexLock lock(m_stateMutex);
        for (auto &[id, registration] : m_registrations) {
            removed.push_back(registration);
        }
        m_registrations.clear();
        m_held.clear();
    }
    for (const auto &registration : removed) {
        releaseGrab(registration);
    }
}

// Runs on the connection's thread. It must not take m_operationMutex, whose holder may be blocked
// waiting for this very thread.
void X11HotkeyBackend::handleKeyEvent(bool isPress, unsigned keycode, unsigned state)
{
    // The event state also carries lock and mouse button bits, which must not affect the match.
    // With Num Lock on Mod2, Ctrl gives 0x14; masking with the usual 0x4D leaves 0x4, equal to the
    // registered Ctrl mask.
    const unsigned relevant =
        m_modifierMasks[0] | m_modifierMasks[1] | m_modifierMasks[2] | m_modifierMasks[3];
    std::optional<HotkeyEvent> event;
    {
        MutexLock lock(m_stateMutex);
        if (isPress) {
            if (m_held.contains(keycode)) {
                return; // auto-repeat of a held hotkey
            }
            for (const auto &[id, registration] : m_registrations) {
                // The modifiers must match exactly, so Ctrl+Shift+A does not fire Ctrl+A. If two
                // ids share a combination, the first one found gets the event.
                if (registration.keycode == keycode &&
                    registration.modifiers == (state & relevant)) {
                    m_held.emplace(keycode, id);
                    event = HotkeyEvent::pressed(id);
                    break;
                }
            }
        } else if (auto it = m_held.find(keycode); it != m_held.end()) {
            // A release is matched by keycode alone, because the user may let go of the modifiers
            // before the key. The id stored at the press ensures the same hotkey is ended.
            event = HotkeyEvent::released(it->second);
            m_held.erase(it);
        }
    }
    // The callback runs after m_stateMutex is released, so code outside this class never executes
    // under that lock.
    if (event) {
        m_yield(std::move(*event));
    }
}

} // namespace sayvelo
