// The notes screen's icons (with the tray symbols the shared registry does not name) and fills.
#pragma once

#include <DesignSystem/ColorToken.hpp>

#include <QPixmap>
#include <QString>

class QWidget;

namespace sayvelo {

/// `SymbolIcon::pixmap` for `symbol`, with "tray" and "tray.full" drawn as the theme's
/// documents folder. Main thread only.
QPixmap notesSymbol(const QString &symbol, int size, const ColorToken &color, qreal ratio);

/// Fills `widget`'s own background with `color`. Main thread only.
void fillNotesBackground(QWidget *widget, const ColorToken &color);

} // namespace sayvelo
