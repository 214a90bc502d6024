// Our own drawings of the symbols the icon theme has no equivalent of.
#pragma once

#include <QByteArray>
#include <QString>

namespace sayvelo {

/// The SVG source (16-pixel canvas, black on transparent) of `symbol`, or an empty array.
QByteArray ownSymbolSvg(const QString &symbol);
/// The names drawn here.
QStringList ownSymbolNames();

} // namespace sayvelo
