// Centring a window over another, and waiting until the window manager has placed one.
#include "App/WindowPlacement.hpp"

#include "Overlays/FloatingPanel.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace sayvelo {
namespace {

/// Runs its action once the window it watches is exposed, then goes.
class PlacementWatcher final : public QObject {
public:
    PlacementWatcher(QWindow &window, QObject &context, std::function<void()> then)
        : QObject(&context), m_window(&window), m_then(std::move(then))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Expose && m_window->isExposed() &&
            m_then) {
            m_window->removeEventFilter(this);
            // After the expose event, not inside it: `then` may open windows.
            QMetaObject::invokeMethod(parent(), std::exchange(m_then, nullptr),
                                      Qt::QueuedConnection);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWindow> m_window;
    std::function<void()> m_then;
};

} // namespace

QPoint centredFramePosition(const QSize &frame, const std::optional<QRect> &anchor,
                            const QRect &available)
{
    const QRect over = anchor.value_or(available);
    // Halves of odd differences round the same way on both sides of a centre.
    int x = over.x() + (over.width() - frame.width()) / 2;
    int y = over.y() + (over.height() - frame.height()) / 2;
    if (available.isEmpty()) {
        return {x, y};
    }
    x = std::max(available.left(),
                 std::min(x, available.left() + available.width() - frame.width()));
    y = std::max(available.top(),
                 std::min(y, available.top() + available.height() - frame.height()));
    return {x, y};
}

void placeCentred(QWidget &window, const QWidget *anchor)
{
    if (!window.testAttribute(Qt::WA_Resized)) {
        window.adjustSize();
    }
    const bool anchored = anchor && anchor->isVisible() && !anchor->isMinimized();
    const QScreen *screen = anchored ? anchor->screen() : screenContainingMouseCursor();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QSize frame = window.size();
    std::optional<QRect> over;
    if (anchored) {
        const QRect anchorFrame = anchor->frameGeometry();
        frame += anchorFrame.size() - anchor->size();
        over = anchorFrame;
    }
    // A top-level widget's position is its frame's.
    window.move(centredFramePosition(frame, over, available));
}

bool isPlaced(const QWidget &window)
{
    const QWindow *handle = window.windowHandle();
    return handle && handle->isExposed();
}

void whenPlaced(QWidget &window, QObject &context, std::function<void()> then)
{
    if (isPlaced(window)) {
        QMetaObject::invokeMethod(&context, std::move(then), Qt::QueuedConnection);
        return;
    }
    window.winId(); // the native window whose exposure is awaited, made now if need be
    new PlacementWatcher(*window.windowHandle(), context, std::move(then));
}

} // namespace sayvelo
