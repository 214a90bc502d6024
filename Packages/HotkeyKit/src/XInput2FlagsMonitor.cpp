// XInput2 raw key events of the right-hand modifier keys.
#include "HotkeyKit/XInput2FlagsMonitor.hpp"

#include "X11EventThread.hpp"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

namespace sayvelo {

namespace {

using ModifierKey = HotkeySpec::ModifierKey;

// Turns raw X key events for four right-hand modifier keys into up and down transitions. Starting
// opens an X connection whose setup step resolves each row of the watch table to a keycode and
// selects raw events; from then on the connection's handler passes each raw press or release to a
// filter that compares it with the stored key state and calls the owner's callback on a change.
// The table, the keycode array and the state array share one index, so a row must keep its
// position in all three.
struct WatchedKey {
    ModifierKey key;
    const char *xkbName; // the physical key's name in the keyboard description
    KeySym fallbacks[2]; // used when the description has no such name
};

// Index order is the order of the state array.
constexpr WatchedKey kWatched[4] = {
    {ModifierKey::RightOption, "RALT", {XK_Alt_R, XK_ISO_Level3_Shift}},
    {ModifierKey::RightCommand, "RWIN", {XK_Super_R, XK_Meta_R}},
    {ModifierKey::RightControl, "RCTL", {XK_Control_R, NoSymbol}},
    {ModifierKey::RightShift, "RTSH", {XK_Shift_R, NoSymbol}},
};

// Finds the keycode of the physical key called `name` (such as "RALT"), or 0.
int keycodeByName(XkbDescPtr description, const char *name)
{
    // Null at any level means the names could not be loaded; 0 then sends the caller to the keysym
    // fallbacks.
    if (!description || !description->names || !description->names->keys) {
        return 0;
    }
    for (int keycode = description->min_key_code; keycode <= description->max_key_code; ++keycode) {
        // XKB key names are fixed four-byte fields without a terminator when full, as "RALT" is,
        // so the comparison has to be bounded by the field length.
        if (std::strncmp(description->names->keys[keycode].name, name, XkbKeyNameLength) == 0) {
            return keycode;
        }
    }
    return 0;
}

} // namespace

// Slot i holds the keycode for kWatched[i], with 0 for a key that was not found. The handler on
// the connection's thread reads this through a raw pointer, so it has to outlive the connection.
struct XInput2FlagsMonitor::PhysicalKeys {
    int keycodes[4] = {0, 0, 0, 0};
    int xinputOpcode = -1;
};

XInput2FlagsMonitor::XInput2FlagsMonitor() : m_log(Log::make("FlagsMonitor")) {}

XInput2FlagsMonitor::~XInput2FlagsMonitor()
{
    stop();
}

bool XInput2FlagsMonitor::canWatch(HotkeySpec::ModifierKey key) const
{
    // Fn has no row in kWatched, so no event could ever be reported for it.
    return key != ModifierKey::Fn;
}

void XInput2FlagsMonitor::start(TransitionsCallback onTransitions)
{
    // stop() locks m_lifecycleMutex itself, so it runs before the lock is taken here. It also ends
    // an earlier connection before its callback is replaced.
    stop();
    std::lock_guard lifecycle(m_lifecycleMutex);
    m_onTransitions = std::move(onTransitions);
    auto keys = std::make_unique<PhysicalKeys>();
    bool selected = false;
    m_connection = X11EventThread::open(
        [this, keys = keys.get()](Display *display, XEvent &event) {
            // The tests run in this order so that event data is fetched just for XInput events.
            // Once XGetEventData succeeds, the data must be released with XFreeEventData, which is
            // why the type check below does not return early.
            if (event.type != GenericEvent || event.xcookie.extension != keys->xinputOpcode ||
                !XGetEventData(display, &event.xcookie)) {
                return;
            }
            const int type = event.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                const auto *raw = static_cast<const XIRawEvent *>(event.xcookie.data);
                handleRawKey(*keys, raw->detail, type == XI_RawKeyPress);
            }
            XFreeEventData(display, &event.xcookie);
        },
        [&](Display *display) {
            int firstEvent = 0;
            int firstError = 0;
            // Stores the extension's major opcode, which the handler needs to recognise its
            // events. Each early return in this setup step leaves `selected` false.
            if (!XQueryExtension(display, "XInputExtension", &keys->xinputOpcode, &firstEvent,
                                 &firstError)) {
                return;
            }
            // 2.1 and later deliver raw events to the root window even while a client grabs.
            int major = 2;
            int minor = 2;
            if (XIQueryVersion(display, &major, &minor) != Success) {
                return;
            }
            // A mask of 0 asks for a description without any key maps; the key names are then
            // loaded into it separately.
            XkbDescPtr description = XkbGetMap(display, 0, XkbUseCoreKbd);
            if (description && XkbGetNames(display, XkbKeyNamesMask, description) != Success) {
                XkbFreeKeyboard(description, 0, True);
                // With a null description keycodeByName returns 0 for each row, so the fallbacks
                // below still get their chance.
                description = nullptr;
            }
            for (int i = 0; i < 4; ++i) {
                int keycode = keycodeByName(description, kWatched[i].xkbName);
                for (KeySym fallback : kWatched[i].fallbacks) {
                    // The first hit wins. For row 0, a missing "RALT" leads to XK_Alt_R, and
                    // XK_ISO_Level3_Shift is tried only if that also yields 0.
                    if (keycode == 0 && fallback != NoSymbol) {
                        keycode = XKeysymToKeycode(display, fallback);
                    }
                }
                keys->keycodes[i] = keycode;
            }
            if (description) {
                XkbFreeKeyboard(description, 0, True);
            }
            unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
            XISetMask(bits, XI_RawKeyPress);
            XISetMask(bits, XI_RawKeyRelease);
            // Selecting on the master devices avoids a second copy of each raw event from the
            // physical device behind the master.
            XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
            XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
            selected = true;
        });
    if (!m_connection) {
        const char *name = std::getenv("DISPLAY");
        m_log->error("FlagsMonitor cannot open the X display display={}", name ? name : "");
        return;
    }
    if (!selected) {
        m_log->error("FlagsMonitor needs the XInput2 extension; modifier-only hotkeys are off");
        // Closed while `keys` is still alive, because the handler holds a raw pointer to it.
        m_connection.reset();
        return;
    }
    // Moving the unique_ptr leaves the object at the same address, so the handler's pointer stays
    // valid.
    m_keys = std::move(keys);
    m_log->info("FlagsMonitor started \u2014 raw key events selected ralt={} rsuper={} rctrl={} "
                "rshift={}",
                m_keys->keycodes[0], m_keys->keycodes[1], m_keys->keycodes[2], m_keys->keycodes[3]);
}

void XInput2FlagsMonitor::stop()
{
    std::lock_guard lifecycle(m_lifecycleMutex);
    m_connection.reset(); // joins the thread, so no callback is running after this
    // Has to come after the connection is gone, since the handler reads these keycodes.
    m_keys.reset();
}

void XInput2FlagsMonitor::handleRawKey(const PhysicalKeys &keys, int keycode, bool isPress)
{
    // Raw events carry every key the user types: only the watched modifier keys are looked at
    // or logged, and at debug level only.
    if (std::find(std::begin(keys.keycodes), std::end(keys.keycodes), keycode) ==
        std::end(keys.keycodes)) {
        return;
    }
    m_log->debug("flag event keyCode={} press={}", keycode, isPress);
    std::vector<FlagTransition> transitions;
    {
        MutexLock lock(m_stateMutex);
        for (int i = 0; i < 4; ++i) {
            // Skips unresolved slots, other keys and events that repeat the known state, such as a
            // second press without a release. The loop does not stop at a match: if fallbacks gave
            // two rows the same keycode, one event reports both.
            if (keys.keycodes[i] == 0 || keys.keycodes[i] != keycode || m_isDown[i] == isPress) {
                continue;
            }
            m_isDown[i] = isPress;
            transitions.push_back({kWatched[i].key, isPress ? FlagTransition::Direction::Down
                                                            : FlagTransition::Direction::Up});
        }
    }
    if (transitions.empty()) {
        return;
    }
    m_log->debug("transitions={}", describe(transitions));
    // Called after m_stateMutex is released, so the callback does not run under that lock.
    m_onTransitions(transitions);
}

} // namespace sayvelo
