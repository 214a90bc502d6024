// Whether the X display offers synthetic keystrokes (XTEST) or global raw key events (XInput2).
#pragma once

#include "Permissions/DisplayAccessProbe.hpp"

#include <optional>
#include <string>

namespace sayvelo {

/// Opens a connection of its own to the display for each answer and closes it again; no
/// display, or a display without the extension, answers false. Any thread.
class X11ExtensionProbe final : public DisplayAccessProbe {
public:
    enum class Extension {
        /// Paste keystrokes are sent through XTEST.
        XTest,
        /// Modifier-only hotkeys are watched through XInput2 (2.0 or later) raw key events.
        XInput2,
    };

    /// `displayName` names the X display; none means $DISPLAY.
    explicit X11ExtensionProbe(Extension extension,
                               std::optional<std::string> displayName = std::nullopt);

    bool isGranted() override;

private:
    const Extension m_extension;
    const std::optional<std::string> m_displayName;
};

} // namespace sayvelo
