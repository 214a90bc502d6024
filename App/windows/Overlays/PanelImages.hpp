// The dictation panel's two pictures: its frame and the mascot.
#pragma once

#include <QPixmap>
#include <QStringList>

namespace sayvelo {

/// Each picture is loaded once, on first use, and kept. Main thread only.
struct PanelImages {
    PanelImages() = delete;

    /// The picture "frame" behind everything on the panel.
    static const QPixmap &frame();
    /// The mascot picture "sayvelo".
    static const QPixmap &sayvelo();

    /// The PNG picture `name` from the first of `folders` that holds a readable one; the
    /// warning symbol "exclamationmark.triangle.fill" when none does. Nothing is logged.
    static QPixmap load(const QString &name, const QStringList &folders);
    /// Where the pictures are looked for: the application's built-in resources, then the
    /// "overlay" folder of its installed data folder.
    static QStringList folders();
    /// What a missing picture shows.
    static QPixmap missingSymbol();
};

} // namespace sayvelo
