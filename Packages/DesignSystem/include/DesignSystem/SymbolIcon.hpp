// Icons named by the design's symbol names, drawn from the desktop's icon theme.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace sayvelo {

/// Resolves the symbol names the screens use ("gearshape", "magnifyingglass", "mic.circle")
/// to icons of the installed freedesktop theme (Adwaita's symbolic set), or to our own small
/// drawings for names the theme has no equivalent of, and tints them with a token colour.
/// A name that is neither known nor a theme icon name gives a null icon. Main thread only.
struct SymbolIcon {
    SymbolIcon() = delete;

    /// The icon for `symbol`, untinted.
    static QIcon icon(const QString &symbol);
    /// The icon drawn `size` pixels square in `color` (every opaque pixel takes the colour,
    /// keeping its coverage). A null pixmap when the name resolves to nothing.
    static QPixmap pixmap(const QString &symbol, int size, const QColor &color,
                          qreal devicePixelRatio = 1.0);
    /// The theme icon name `symbol` maps to, or an empty text when we draw it ourselves or
    /// do not know it.
    static QString themeName(const QString &symbol);
    /// Every symbol name the registry knows, sorted.
    static QStringList knownSymbols();
};

} // namespace sayvelo
