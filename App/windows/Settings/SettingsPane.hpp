// The scrolling container every settings pane puts its groups in.
#pragma once

#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace sayvelo {

class ColorToken;
class SettingsInfoCard;

/// A vertical scroll area whose groups stand 22 pixels apart at the top leading corner, 24
/// pixels from the sides and 22 from the top and bottom. Main thread only; owned by its Qt parent.
class SettingsPane : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPane(QWidget *parent = nullptr);

    /// Appends `group` (taking ownership) under the ones added before.
    void addGroup(QWidget *group);

    /// A label showing `text` verbatim in `font` and `color`; wraps when `wrap` is set.
    static QLabel *label(const QString &text, const QFont &font, const ColorToken &color,
                         bool wrap = false, QWidget *parent = nullptr);

    /// An info card whose content takes the card's whole width, so trailing controls reach the
    /// card's edge and wrapping text wraps at it.
    static SettingsInfoCard *card(QWidget *content);

private:
    QVBoxLayout *m_stack;
};

} // namespace sayvelo
