// The About pane: the icon, name and version, a short description and two links.
#pragma once

#include "Settings/SettingsPane.hpp"

namespace sayvelo {

struct SettingsContext;
class Transition;

/// The icon grows to 1.05 with a soft accent glow while the pointer is over it, springing into
/// place. A link whose address is not a valid web address is shown disabled.
/// Main thread only; owned by the settings window.
class AboutPane : public SettingsPane {
    Q_OBJECT
public:
    AboutPane(SettingsContext &context, QWidget *parent = nullptr);

    /// The icon's scale and glow opacity as drawn now.
    double iconScale() const;
    double iconGlowOpacity() const;
    QWidget *icon() const { return m_icon; }

private:
    QWidget *m_icon = nullptr;
    Transition *m_hover = nullptr;
};

} // namespace sayvelo
