// The paster the application uses: the synthetic Ctrl+V keystroke.
#pragma once

#include "TextInjectionKit/Paster.hpp"

namespace sayvelo {

/// Pastes with `FastPaste::paste()` on the calling thread, which is the paste service's worker
/// and never the GUI thread. Stateless; owned by the `PasteService`.
class FastPastePaster final : public Paster {
public:
    void invoke() override;
};

} // namespace sayvelo
