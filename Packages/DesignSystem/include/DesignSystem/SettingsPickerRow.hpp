// A settings row with a drop-down.
#pragma once

#include "DesignSystem/PickerOption.hpp"

#include <QWidget>

#include <optional>

namespace sayvelo {

class TesmarMenuPicker;

/// The title ("rowTitle", body text in ink) with a drop-down of at most 260 pixels at its
/// trailing end, and an optional caption ("rowCaption", small muted text that wraps) under
/// them. The rows hold no settings logic: the pane reads and writes the control's value.
/// Main thread only; owned by its Qt parent.
class SettingsPickerRow : public QWidget {
    Q_OBJECT
public:
    SettingsPickerRow(const QString &title, std::optional<QString> caption, PickerOptions options,
                      QWidget *parent = nullptr);
    TesmarMenuPicker *picker() const { return m_picker; }

private:
    TesmarMenuPicker *m_picker;
};

} // namespace sayvelo
