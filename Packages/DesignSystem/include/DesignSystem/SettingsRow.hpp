// A labelled row with a trailing control.
#pragma once

#include <QWidget>

#include <optional>

namespace sayvelo {

/// The label ("rowLabel", 13 px) with an optional dimmed caption ("rowCaption", 11 px) 2 pixels
/// under it on the leading side, the control on the trailing side, 16 pixels apart at least,
/// with 4 pixels above and below. Main thread only; owned by its Qt parent.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    /// Takes ownership of `control`.
    SettingsRow(const QString &label, std::optional<QString> caption, QWidget *control,
                QWidget *parent = nullptr);

    QWidget *control() const { return m_control; }

private:
    QWidget *m_control;
};

} // namespace sayvelo
