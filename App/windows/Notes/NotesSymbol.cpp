// Icons of the notes screen.
#include "Notes/NotesSymbol.hpp"

#include <DesignSystem/SymbolIcon.hpp>

#include <QPalette>
#include <QWidget>

namespace sayvelo {

// Draws the screen's symbols, swapping the two tray names for a theme icon and passing other names
// on unchanged, and gives widgets a plain background.
QPixmap notesSymbol(const QString &symbol, int size, const ColorToken &color, qreal ratio)
{
    const bool tray = symbol == QLatin1String("tray") || symbol == QLatin1String("tray.full");
    return SymbolIcon::pixmap(tray ? QStringLiteral("folder-documents-symbolic") : symbol, size,
                              color, ratio);
}

void fillNotesBackground(QWidget *widget, const ColorToken &color)
{
    // Without auto-fill, a child widget would not paint the Window colour set below.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color.color());
    widget->setPalette(palette);
}

} // namespace sayvelo
