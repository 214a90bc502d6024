// The interface that makes the focused application paste.
#pragma once

namespace sayvelo {

/// Makes the application with the keyboard focus paste what the pasteboard holds. Owned by
/// the `PasteService`; called from its worker thread.
class Paster {
public:
    virtual ~Paster() = default;
    /// Sends the paste; blocks until done. Throws `TextInjectionError` (or an implementation's
    /// own error) when it cannot.
    virtual void invoke() = 0;
};

} // namespace sayvelo
