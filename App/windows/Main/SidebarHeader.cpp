// The product header at the top of the sidebar.
#include "Main/SidebarHeader.hpp"

#include "Main/ShellPainting.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QPainter>

namespace sayvelo {

namespace {
// Paints the button at the top of the sidebar in two forms and sizes it to match. The collapsed
// flag held by SidebarControl picks the branch in both sizeHint and paintEvent, and changing it
// there asks for a new layout and a repaint. The literal gaps of 4 pixels before the chevron and 2
// between the lines appear in both methods and must stay equal.
constexpr int kTop = 28;
constexpr int kBottom = 12;
constexpr int kPadExpanded = 12;
constexpr int kChevronExpanded = 8;
constexpr int kChevronCollapsed = 12;

QFont titleFont()
{
    return systemFont(20, QFont::DemiBold, FontDesign::Serif);
}
QFont productFont()
{
    return systemFont(10);
}
QString productName()
{
    return QString::fromStdString(shellText("Sayvelo"));
}
} // namespace

SidebarHeader::SidebarHeader(QWidget *parent)
    : SidebarControl(QStringLiteral("sidebarHeader"), parent)
{
    setAccessibleName(productName());
}

QSize SidebarHeader::sizeHint() const
{
    if (isCollapsed()) {
        // The height comes to 28 + 12 + 12 = 52; the width is only a hint, so painting centres the
        // chevron on the real width.
        return QSize(40, kTop + kChevronCollapsed + kBottom);
    }
    const int content = lineHeight(titleFont()) + 2 + lineHeight(productFont());
    return QSize(2 * kPadExpanded + textWidth(titleFont(), productName()) + 4 + kChevronExpanded,
                 kTop + content + kBottom);
}

void SidebarHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing()) {
        // The ring follows the content, not the widget: it lies 6 pixels above kTop and 6 below
        // the content's end.
        drawFocusRing(painter, QRectF(rect()).adjusted(4, kTop - 6, -4, -kBottom + 6), 8,
                      SayveloColor::sidebarForegroundTertiary);
    }
    if (isCollapsed()) {
        drawSymbol(painter, *this, QStringLiteral("chevron.right"), kChevronCollapsed,
                   SayveloColor::sidebarForegroundMuted,
                   QPointF(width() / 2.0, kTop + kChevronCollapsed / 2.0));
        return;
    }
    const int titleHeight = lineHeight(titleFont());
    // Keeps room for the gap and chevron: at width 200 the title may take 164 pixels, ending at
    // 176, and the chevron then fits in 180 to 188.
    const QRectF titleRect(kPadExpanded, kTop, width() - 2 * kPadExpanded - 4 - kChevronExpanded,
                           titleHeight);
    const qreal titleWidth = drawTextLine(painter, titleRect, productName(), titleFont(),
                                          SayveloColor::sidebarForeground);
    // Uses the width actually drawn, so the chevron follows a short title closely and a cut one
    // without overlap.
    drawSymbol(
        painter, *this, QStringLiteral("chevron.left"), kChevronExpanded,
        SayveloColor::sidebarForegroundTertiary,
        QPointF(kPadExpanded + titleWidth + 4 + kChevronExpanded / 2.0, kTop + titleHeight / 2.0));
    const QRectF productRect(kPadExpanded, kTop + titleHeight + 2, width() - 2 * kPadExpanded,
                             lineHeight(productFont()));
    drawTextLine(painter, productRect, productName(), productFont(),
                 SayveloColor::sidebarForegroundTertiary);
}

} // namespace sayvelo
