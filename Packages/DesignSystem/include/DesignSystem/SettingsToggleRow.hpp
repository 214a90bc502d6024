// A settings row with a switch.
#pragma once

#include <QWidget>

#include <optional>

namespace sayvelo {

class TesmarToggle;

/// The title with a switch at its trailing end (at least 8 pixels apart; the switch is named
/// by the title for assistive technologies), and an optional caption under them.
/// Main thread only; owned by its Qt parent.
class SettingsToggleRow : public QWidget {
    Q_OBJECT
public:
    SettingsToggleRow(const QString &title, std::optional<QString> caption,
                      QWidget *parent = nullptr);
    TesmarToggle *toggle() const { return m_toggle; }

private:
    TesmarToggle *m_toggle;
};

} // namespace sayvelo
