// Placing, drawing and closing the floating panel.
#include "Account/AnchoredPopover.hpp"

#include <DesignSystem/Shadow.hpp>
#include <DesignSystem/ShadowPainter.hpp>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

namespace {
// Room around the content for the floating shadow.
constexpr int kShadowRoom = 16;
constexpr int kGap = 6;
constexpr double kRadius = 14;
} // namespace

// The panel is a child of the anchor's window, not a window of its own, so it moves with that
// window and is clipped to it. It takes over the content through the layout and shows itself.
AnchoredPopover::AnchoredPopover(QWidget *content, QWidget *anchor, PopoverEdge edge)
    : QWidget(anchor->window()), m_content(content), m_anchor(anchor), m_edge(edge)
{
    setObjectName(QStringLiteral("popover"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kShadowRoom, kShadowRoom, kShadowRoom, kShadowRoom);
    layout->addWidget(content);
    // Installed on the application, because presses outside the panel never reach the panel
    // itself.
    qApp->installEventFilter(this);
    reposition();
    raise();
    show();
    content->setFocus();
}

AnchoredPopover::~AnchoredPopover()
{
    qApp->removeEventFilter(this);
}

void AnchoredPopover::reposition()
{
    adjustSize();
    QWidget *window = parentWidget();
    if (!m_anchor || !window) {
        return;
    }
    const QRect anchor(m_anchor->mapTo(window, QPoint(0, 0)), m_anchor->size());
    QPoint topLeft;
    if (m_edge == PopoverEdge::Above) {
        // The shadow room is taken out so that the gap counts from the visible content. With the
        // anchor's top at 600 and a panel 232 high, the top is 600 - 6 - 232 + 16 = 378; the
        // content then spans 394 to 594, 6 above the anchor.
        topLeft = QPoint(anchor.left(), anchor.top() - kGap - height() + kShadowRoom);
        topLeft.rx() -= kShadowRoom;
    } else {
        topLeft = QPoint(anchor.right() + kGap - kShadowRoom, anchor.bottom() - height() + kShadowRoom);
    }
    // The inner max keeps the upper limit from going below 0, which std::clamp requires; a panel
    // larger than the window starts at 0.
    topLeft.setX(std::clamp(topLeft.x(), 0, std::max(0, window->width() - width())));
    topLeft.setY(std::clamp(topLeft.y(), 0, std::max(0, window->height() - height())));
    move(topLeft);
}

// Runs once; later calls return at once. Deletion is deferred, so the panel's own content may call
// this from its handlers.
void AnchoredPopover::dismiss()
{
    if (m_closing) {
        return;
    }
    m_closing = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

bool AnchoredPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (m_closing || !watched->isWidgetType()) {
        return false;
    }
    auto *widget = static_cast<QWidget *>(watched);
    // A press elsewhere in the same window closes the panel but is not swallowed, so it still
    // reaches the widget under it. Escape is swallowed.
    if (event->type() == QEvent::MouseButtonPress && widget->window() == window() &&
        !isAncestorOf(widget) && widget != this) {
        dismiss();
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
               (widget == this || isAncestorOf(widget))) {
        dismiss();
        return true;
    }
    return false;
}

void AnchoredPopover::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintShadow(painter, QRectF(m_content->geometry()), kRadius, shadowFloat());
}

} // namespace sayvelo
