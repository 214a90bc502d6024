// The question "does the display let us do this?" for synthetic keys and global key watching.
#pragma once

namespace sayvelo {

/// Answers whether the display offers one facility to this application. Implementations keep
/// no state between calls and never throw; any thread.
class DisplayAccessProbe {
public:
    virtual ~DisplayAccessProbe() = default;
    /// Blocks briefly while the display answers; false without a display.
    virtual bool isGranted() = 0;
};

} // namespace sayvelo
