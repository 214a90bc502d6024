// The backend that watches key combinations through key grabs on the X root window.
#pragma once

#include "HotkeyKit/HotkeyBackend.hpp"
#include "HotkeyKit/HotkeyEvent.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/Mutex.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

namespace sayvelo {

class X11EventThread;

/// Watches key combinations: grabs each on the root window of an X connection of its own
/// (with the Caps Lock and Num Lock variants, so those locks do not hide it) and reports the
/// grabbed key's press and release. Key auto-repeat does not repeat the press. `stop()` forgets
/// every registration. Any thread; serialises internally; events are reported on the backend's
/// connection thread. Owned by the registry.
class X11HotkeyBackend final : public HotkeyBackend {
public:
    explicit X11HotkeyBackend(HotkeyEventCallback yield);
    /// Releases every grab and closes the connection.
    ~X11HotkeyBackend() override;

    /// Opens the connection if needed; a display that cannot be opened is logged only.
    void start() override;
    /// Releases every grab, forgets every registration and closes the connection.
    void stop() override;
    /// Grabs the combination (opening the connection first if needed), replacing what `id` had.
    /// Throws `comboNotYetSupported` for a modifier-only spec, `comboAlreadyTaken` with the
    /// settings string when another client holds the combination, and `registrationFailed`
    /// when there is no X display or the key is not on the keyboard.
    void registerHotkey(const HotkeyID &id, const HotkeySpec &spec) override;
    void unregister(const HotkeyID &id) override;
    void unregisterAll() override;
    /// True exactly for a key combination.
    bool canHandle(const HotkeySpec &spec) const override;

private:
    struct Registration {
        unsigned keycode;    // the X keycode grabbed
        unsigned modifiers;  // the X modifier mask grabbed (without lock variants)
        std::uint32_t keyID; // numbers registrations for the log
        HotkeySpec spec;
    };

    enum class GrabOutcome { Grabbed, NoKey, Taken, ConnectionLost };
    struct GrabResult {
        GrabOutcome outcome = GrabOutcome::NoKey;
        unsigned keycode = 0;        // the X keycode of the spec's key; 0 when it has none
        unsigned char errorCode = 0; // the server's error for a grab another client holds
    };

    bool installConnectionIfNeeded();
    /// Drops the registration of `id` and its held key; returns what it had.
    std::optional<Registration> forget(const HotkeyID &id);
    /// The next registration number.
    std::uint32_t takeKeyID();
    unsigned modifierMaskFor(const HotkeySpec::ModifierSet &set) const;
    /// Grabs the spec's key with `modifiers` and every lock variant, or none of them.
    GrabResult grab(const HotkeySpec &spec, unsigned modifiers);
    /// Logs and throws the `HotkeyError` of a failed grab; forgets a lost connection.
    void throwUnlessGrabbed(const GrabResult &result, const HotkeySpec &spec);
    void releaseGrab(const Registration &registration);
    void handleKeyEvent(bool isPress, unsigned keycode, unsigned state);

    HotkeyEventCallback m_yield;
    Logger m_log;
    // Serialises the operations, which wait for the connection thread. The connection thread
    // itself only takes m_stateMutex, so it never waits for an operation.
    Mutex m_operationMutex;
    std::unique_ptr<X11EventThread> m_connection;
    unsigned m_lockMasks[4] = {0, 0, 0, 0};
    unsigned m_modifierMasks[4] = {0, 0, 0, 0}; // control, option, shift, command
    Mutex m_stateMutex;
    std::unordered_map<HotkeyID, Registration> m_registrations SAYVELO_GUARDED_BY(m_stateMutex);
    // The registration whose key is held down, by X keycode, so its release is reported even
    // when the modifiers were let go first, and auto-repeat presses are not.
    std::unordered_map<unsigned, HotkeyID> m_held SAYVELO_GUARDED_BY(m_stateMutex);
    std::uint32_t m_nextKeyID SAYVELO_GUARDED_BY(m_stateMutex) = 1;
};

} // namespace sayvelo
