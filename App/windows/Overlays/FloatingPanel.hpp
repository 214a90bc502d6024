// The window behind every overlay: frameless, above other windows, never taking the focus.
#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QWidget>

class QScreen;

namespace sayvelo {

/// A frameless tool window that floats above ordinary windows on every workspace and never
/// takes the keyboard focus or activates the application, also when clicked, so the focused
/// application keeps the keyboard and receives the paste. Its background is clear: only what
/// its content draws shows (without a compositor, the content's shape masks the window). The
/// user can drag it by its background. Creating it shows nothing. Main thread only; owned by
/// the overlay that shows it.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    /// A panel of `size` device-independent pixels at the origin.
    explicit FloatingPanel(QSize size);

    /// Shows the panel above the other windows without activating the application.
    void orderFrontRegardless();
    /// Hides the panel.
    void orderOut();

    /// The shape the content covers, used as the window's mask when no compositor blends the
    /// clear background; the whole panel by default.
    void setContentShape(const QPainterPath &shape);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyMask();

    QPainterPath m_shape;
    QPointF m_dragOffset;
    bool m_manualDrag = false;
};

/// The screen under the mouse pointer, else the primary screen; null when no screen is
/// attached. Main thread only.
QScreen *screenContainingMouseCursor();

} // namespace sayvelo
