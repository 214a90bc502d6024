// A settings row with a segmented control.
#pragma once

#include "DesignSystem/PickerOption.hpp"

#include <QWidget>

#include <optional>

namespace sayvelo {

class TesmarSegmentedPicker;

/// The title, the segmented control under it, and an optional caption.
/// Main thread only; owned by its Qt parent.
class SettingsSegmentedRow : public QWidget {
    Q_OBJECT
public:
    SettingsSegmentedRow(const QString &title, std::optional<QString> caption,
                         PickerOptions options, QWidget *parent = nullptr);
    TesmarSegmentedPicker *picker() const { return m_picker; }

private:
    TesmarSegmentedPicker *m_picker;
};

} // namespace sayvelo
