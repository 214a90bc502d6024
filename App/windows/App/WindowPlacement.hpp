// Where the application's own windows open: centred over the main window, as the desktop's own.
#pragma once

#include <functional>
#include <optional>

class QObject;
class QPoint;
class QRect;
class QSize;
class QWidget;

namespace sayvelo {

/// The top-left corner of a window frame of `frame` size centred over `anchor` (the frame of
/// the window it opens from), or over `available` when there is none; then moved as little as
/// needed to lie inside `available`, and to its top or left edge where it is larger than that.
QPoint centredFramePosition(const QSize &frame, const std::optional<QRect> &anchor,
                            const QRect &available);

/// Moves top-level `window`, before it is first shown, so that it opens centred over `anchor`
/// when that is on screen, else on the screen under the pointer, inside the screen's area left
/// free by panels. Its frame is taken to be as thick as the anchor's (none without one). A
/// window not resized yet gets the size showing it would give it. Main thread only.
void placeCentred(QWidget &window, const QWidget *anchor);

/// Whether top-level `window` is on screen where the window manager put it (exposed).
bool isPlaced(const QWidget &window);

/// Calls `then` on the main queue once top-level `window` is on screen where the window
/// manager put it: right away when it is, else after it is first exposed. Nothing happens when
/// `context` has gone by then. Main thread only.
void whenPlaced(QWidget &window, QObject &context, std::function<void()> then);

} // namespace sayvelo
