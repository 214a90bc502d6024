// The separator line.
#include "Account/FilledLine.hpp"

#include <DesignSystem/ColorToken.hpp>

#include <QWidget>

namespace sayvelo {

// Builds a plain widget that needs no paint code of its own: with auto-fill on, Qt paints its
// background from the palette's Window role.
QWidget *filledLine(const ColorToken &color)
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color.color());
    line->setPalette(palette);
    return line;
}

} // namespace sayvelo
