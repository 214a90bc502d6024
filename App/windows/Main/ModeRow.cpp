// The mode row of the sidebar.
#include "Main/ModeRow.hpp"

#include "Main/ShellPainting.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>

#include <QPainter>

namespace sayvelo {

namespace {
constexpr int kPadY = 6;
constexpr int kPadXExpanded = 8;
// A fixed slot around the 12-pixel symbol, leaving 3 pixels on each side; the text starts after
// the slot, whichever symbol is drawn.
constexpr int kIconFrame = 18;
constexpr int kIcon = 12;
constexpr int kGap = 6;
constexpr int kChipPadX = 6;
constexpr int kChipPadY = 2;

// Measuring and painting both take their fonts from these helpers, so the size hint matches what
// is drawn.
QFont modeFont()
{
    return systemFont(12, QFont::Medium);
}
QFont chipFont()
{
    return systemFont(10, QFont::DemiBold);
}
} // namespace

ModeRow::ModeRow(QWidget *parent) : SidebarControl(QStringLiteral("modeRow"), parent)
{
    // The label is painted, not held by a child widget, so assistive tools need it as the
    // accessible name.
    setAccessibleName(modeText());
}

void ModeRow::setMode(bool cloudMode, const QString &chip)
{
    m_cloudMode = cloudMode;
    m_chip = chip;
    setAccessibleName(modeText());
    // The mode's name and the chip both count towards the size hint, so the layout has to ask for
    // it again; update() alone would just repaint.
    updateGeometry();
    update();
}

QString ModeRow::modeText() const
{
    return QString::fromStdString(shellText(m_cloudMode ? "Cloud" : "Local"));
}

QSize ModeRow::sizeHint() const
{
    const int chipHeight = lineHeight(chipFont()) + 2 * kChipPadY;
    // The tallest of the three parts sets the height. With an 18-pixel slot as the tallest it is
    // 18 + 12 = 30, and collapsing does not change it.
    const int height = std::max({kIconFrame, lineHeight(modeFont()), chipHeight}) + 2 * kPadY;
    if (isCollapsed()) {
        return QSize(kIconFrame, height);
    }
    // The 4 is the gap between name and chip. A name 34 pixels wide and a chip text of 20 give 16
    // + 18 + 6 + 34 + 4 + 20 + 12 = 110.
    return QSize(2 * kPadXExpanded + kIconFrame + kGap + textWidth(modeFont(), modeText()) + 4 +
                     textWidth(chipFont(), m_chip) + 2 * kChipPadX,
                 height);
}

void ModeRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocusRing()) {
        drawFocusRing(painter, rect(), 8, SayveloColor::sidebarForegroundTertiary);
    }
    const double midY = height() / 2.0;
    // In a collapsed row 40 pixels wide, the slot starts at (40 - 18) / 2 = 11.
    const double iconLeft = isCollapsed() ? (width() - kIconFrame) / 2.0 : kPadXExpanded;
    drawSymbol(painter, *this,
               m_cloudMode ? QStringLiteral("cloud.fill") : QStringLiteral("laptopcomputer"), kIcon,
               SayveloColor::sidebarForegroundMuted, QPointF(iconLeft + kIconFrame / 2.0, midY));
    if (isCollapsed()) {
        return;
    }
    const int chipWidth = textWidth(chipFont(), m_chip) + 2 * kChipPadX;
    const int chipHeight = lineHeight(chipFont()) + 2 * kChipPadY;
    // The chip is placed from the right edge and the name gets what is left. At a width of 196
    // with a 32-pixel chip, the chip starts at 156 and the name runs from 32 to 152.
    const QRectF chip(width() - kPadXExpanded - chipWidth, midY - chipHeight / 2.0, chipWidth,
                      chipHeight);
    painter.setPen(QPen(SayveloColor::sidebarBorder.withOpacity(0.6).color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(chip.adjusted(0.5, 0.5, -0.5, -0.5), 4));
    drawTextLine(painter, chip, m_chip, chipFont(), SayveloColor::sidebarForegroundMuted,
                 Qt::AlignCenter);
    const double textLeft = kPadXExpanded + kIconFrame + kGap;
    drawTextLine(painter, QRectF(textLeft, 0, chip.left() - 4 - textLeft, height()), modeText(),
                 modeFont(), SayveloColor::sidebarForeground);
}

} // namespace sayvelo
