// Plain token-styled labels.
#include "LabelStyle.hpp"
#include "DesignSystem/FontDesign.hpp"

#include <QLabel>

namespace sayvelo {

// Without a parent the caller owns the returned label.
QLabel *makeLabel(const QString &text, const QFont &font, const ColorToken &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Texts from callers are shown exactly as given, markup included.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setLabelColor(label, color.color());
    return label;
}

void setLabelColor(QLabel *label, const QColor &color)
{
    // Working on a copy of the label's palette keeps its other roles. setColor() without a group
    // covers all colour groups, so a disabled label shows this colour too instead of a greyed one.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QFont footnoteFont()
{
    return systemFont(10);
}

QFont captionFont(QFont::Weight weight)
{
    return systemFont(10, weight);
}

} // namespace sayvelo
