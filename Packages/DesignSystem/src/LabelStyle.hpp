// Plain text labels in a token font and colour, shared by the components.
#pragma once

#include <DesignSystem/ColorToken.hpp>

#include <QFont>

class QLabel;
class QWidget;

namespace sayvelo {

/// A label showing `text` verbatim (never as rich text) in `font` and `color`.
QLabel *makeLabel(const QString &text, const QFont &font, const ColorToken &color,
                  QWidget *parent = nullptr);
/// Sets the label's text colour.
void setLabelColor(QLabel *label, const QColor &color);
/// The desktop counterpart of the small footnote text style (10 px regular).
QFont footnoteFont();
/// The small caption text style (10 px), at `weight`.
QFont captionFont(QFont::Weight weight = QFont::Normal);

} // namespace sayvelo
