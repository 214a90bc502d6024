// The paster the application uses: the synthetic Ctrl+V keystroke.
#pragma once

#include "TextInjectionKit/FastPaste.hpp"
#include "TextInjectionKit/Paster.hpp"

namespace sayvelo {

class Clock;

/// Pastes with `FastPaste::paste` on the calling thread, which is the paste service's worker
/// and never the GUI thread, over one X connection kept from paste to paste. One paste at a
/// time (the paste service serialises them). Owned by the `PasteService`.
class FastPastePaster final : public Paster {
public:
    /// The keystroke's waits run on `clock`, which must outlive the paster.
    explicit FastPastePaster(Clock &clock) : m_clock(clock) {}

    void invoke() override;

private:
    Clock &m_clock;
    FastPaste::Keyboard m_keyboard;
};

} // namespace sayvelo
