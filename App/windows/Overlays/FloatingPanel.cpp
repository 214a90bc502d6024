// A frameless, non-activating panel over every workspace.
#include "Overlays/FloatingPanel.hpp"

#include "Overlays/X11PanelHints.hpp"

#include <Overlays/OverlayGeometry.hpp>

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <vector>

namespace sayvelo {

FloatingPanel::FloatingPanel(QSize size)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(size);
    move(0, 0);
}

void FloatingPanel::orderFrontRegardless()
{
    show();
    raise();
}

void FloatingPanel::orderOut()
{
    hide();
}

void FloatingPanel::setContentShape(const QPainterPath &shape)
{
    m_shape = shape;
    applyMask();
}

void FloatingPanel::showEvent(QShowEvent *event)
{
    // Runs before the window is mapped, so the window manager sees the hints as it maps it.
    requestOnAllWorkspaces(winId());
    applyMask();
    QWidget::showEvent(event);
}

void FloatingPanel::resizeEvent(QResizeEvent *event)
{
    applyMask();
    QWidget::resizeEvent(event);
}

void FloatingPanel::applyMask()
{
    // Without a compositor the clear background would show black: clip the window to what
    // the content draws instead.
    if (m_shape.isEmpty() || compositingManagerRunning()) {
        clearMask();
        return;
    }
    setMask(QRegion(m_shape.toFillPolygon().toPolygon(), Qt::WindingFill));
}

void FloatingPanel::mousePressEvent(QMouseEvent *event)
{
    // Buttons take their own presses; anything else is background the user can drag by.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWindow *window = windowHandle();
    m_manualDrag = !(window && window->startSystemMove());
    m_dragOffset = event->globalPosition() - QPointF(pos());
    event->accept();
}

void FloatingPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_manualDrag && (event->buttons() & Qt::LeftButton)) {
        move((event->globalPosition() - m_dragOffset).toPoint());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent *event)
{
    m_manualDrag = false;
    QWidget::mouseReleaseEvent(event);
}

QScreen *screenContainingMouseCursor()
{
    const auto screens = QGuiApplication::screens();
    std::vector<OverlayRect> frames;
    frames.reserve(screens.size());
    std::optional<std::size_t> primary;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i]->geometry();
        frames.push_back({double(g.x()), double(g.y()), double(g.width()), double(g.height())});
        if (screens[i] == QGuiApplication::primaryScreen()) {
            primary = std::size_t(i);
        }
    }
    const QPoint cursor = QCursor::pos();
    const auto index = screenIndexForPointer(frames, {double(cursor.x()), double(cursor.y())},
                                             primary);
    return index ? screens[qsizetype(*index)] : nullptr;
}

} // namespace sayvelo
