// A press or a release of a registered hotkey.
#pragma once

#include "HotkeyKit/HotkeyID.hpp"

#include <cstddef>
#include <functional>
#include <utility>

namespace sayvelo {

/// One press or release of the hotkey registered under `id`. A plain value.
struct HotkeyEvent {
    enum class Kind { Pressed, Released };

    Kind kind;
    HotkeyID id;

    static HotkeyEvent pressed(HotkeyID id) { return {Kind::Pressed, std::move(id)}; }
    static HotkeyEvent released(HotkeyID id) { return {Kind::Released, std::move(id)}; }

    bool isPressed() const { return kind == Kind::Pressed; }

    friend bool operator==(const HotkeyEvent &, const HotkeyEvent &) = default;
};

/// How a backend reports events; callable from any thread.
using HotkeyEventCallback = std::function<void(HotkeyEvent)>;

} // namespace sayvelo

template <> struct std::hash<sayvelo::HotkeyEvent> {
    std::size_t operator()(const sayvelo::HotkeyEvent &event) const noexcept
    {
        const std::size_t kindIndex = event.kind == sayvelo::HotkeyEvent::Kind::Pressed ? 0 : 1;
        return kindIndex * 31 + std::hash<sayvelo::HotkeyID>{}(event.id);
    }
};
