// The update banner of the sidebar.
#include "Main/UpdateBanner.hpp"

#include "Main/ShellPainting.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>

#include <QPainter>

namespace sayvelo {

namespace {
// Paints the update notice as a button, either wide with two lines of text or narrow with an icon
// and a dot. Both forms share the frame and the icon; paintEvent returns before the text when
// collapsed. The version set through setVersion reaches the screen by way of detailText, which
// sizeHint also measures, so the hint and the drawn line agree.
constexpr int kPadY = 6;
constexpr int kPadXExpanded = 8;
constexpr int kIconFrame = 18;
constexpr int kIcon = 13;
constexpr int kGap = 6;
constexpr int kDot = 6;

QFont titleFont()
{
    return systemFont(11, QFont::DemiBold);
}
QFont detailFont()
{
    return systemFont(10);
}
} // namespace

UpdateBanner::UpdateBanner(QWidget *parent) : SidebarControl(QStringLiteral("updateBanner"), parent)
{
    // Tooltip and accessible name do not depend on the form, so the collapsed icon can still be
    // understood.
    setToolTip(QString::fromStdString(shellText("A new version is available — click to install")));
    setAccessibleName(QString::fromStdString(shellText("Update available")));
}

void UpdateBanner::setVersion(const QString &version)
{
    m_version = version;
    update();
}

QString UpdateBanner::detailText() const
{
    return QStringLiteral("v") + m_version +
           QString::fromStdString(shellText(" — click to install"));
}

QSize UpdateBanner::sizeHint() const
{
    if (isCollapsed()) {
        return QSize(kIconFrame + 2 * kPadY, kIconFrame + 2 * kPadY);
    }
    // Only the detail line counts towards the width; the title is drawn in the same space and is
    // cut if it is longer. With lines of 14 and 13 pixels the height is max(28, 18) + 12 = 40.
    const int text = lineHeight(titleFont()) + 1 + lineHeight(detailFont());
    return QSize(2 * kPadXExpanded + kIconFrame + kGap + textWidth(detailFont(), detailText()),
                 std::max(text, kIconFrame) + 2 * kPadY);
}

void UpdateBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape =
        continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8);
    painter.fillPath(shape, SayveloColor::ctaBackground.withOpacity(0.1).color());
    painter.setPen(QPen(showsFocusRing() ? SayveloColor::sidebarForegroundTertiary.color()
                                         : SayveloColor::ctaBackground.withOpacity(0.35).color(),
                        1));
    painter.drawPath(shape);

    const double midY = height() / 2.0;
    // Collapsed, the icon frame is centred in the real width: (30 - 18) / 2 = 6 at the hinted
    // size.
    const double iconLeft = isCollapsed() ? (width() - kIconFrame) / 2.0 : kPadXExpanded;
    const QPointF iconCentre(iconLeft + kIconFrame / 2.0, midY);
    drawSymbol(painter, *this, QStringLiteral("arrow.down.circle.fill"), kIcon,
               SayveloColor::ctaBackground, iconCentre);
    if (isCollapsed()) {
        // The dot tells the narrow column that the hidden text has news.
        const QRectF dot(iconLeft + kIconFrame - kDot + 2, midY - kIcon / 2.0 - 2, kDot, kDot);
        // The border's pen is still set and would outline the dot. In a 30 by 30 banner the dot
        // covers x 20 to 26 and y 6.5 to 12.5, over the icon's upper right.
        painter.setPen(Qt::NoPen);
        painter.setBrush(SayveloColor::ctaBackground.color());
        painter.drawEllipse(dot);
        return;
    }
    const double textLeft = kPadXExpanded + kIconFrame + kGap;
    // This local hides the textWidth() helper for the rest of the method.
    const double textWidth = width() - textLeft - kPadXExpanded;
    const int titleHeight = lineHeight(titleFont());
    // Centres both lines as one block: 28 pixels of text in a height of 40 start at 6.
    const double top = midY - (titleHeight + 1 + lineHeight(detailFont())) / 2.0;
    drawTextLine(painter, QRectF(textLeft, top, textWidth, titleHeight),
                 QString::fromStdString(shellText("Update available")), titleFont(),
                 SayveloColor::sidebarForeground);
    drawTextLine(painter,
                 QRectF(textLeft, top + titleHeight + 1, textWidth, lineHeight(detailFont())),
                 detailText(), detailFont(), SayveloColor::sidebarForegroundMuted);
}

} // namespace sayvelo
