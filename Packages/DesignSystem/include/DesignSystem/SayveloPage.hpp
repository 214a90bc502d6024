// The scrolling page shell of a full-width screen.
#pragma once

#include "DesignSystem/Spacing.hpp"

#include <QScrollArea>

class QVBoxLayout;

namespace sayvelo {

/// A vertically scrolling page whose column of content sits against the leading edge and
/// grows with the window up to `maxWidth` (plus `padding` on every side); wider windows leave
/// the rest empty on the trailing side. Items are stacked 24 pixels apart. Main thread only;
/// owned by its Qt parent.
class SayveloPage : public QScrollArea {
    Q_OBJECT
public:
    SayveloPage(double maxWidth, double padding = Spacing::xl, QWidget *parent = nullptr);

    /// Appends `item` to the column. Items that can grow fill the column's width; fixed-width
    /// ones sit at its leading edge. Takes ownership.
    void addWidget(QWidget *item);
    /// The column holding the items (named "pageColumn").
    QWidget *column() const { return m_column; }

private:
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
};

} // namespace sayvelo
