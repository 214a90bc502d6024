// The search pill of the sidebar.
#include "Main/SearchPill.hpp"

#include "Main/ShellPainting.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>

#include <QPainter>
#include <QShortcut>

namespace sayvelo {

namespace {
// Paints the sidebar's search button and lets the keyboard press it as well as the mouse. The
// constructor turns Ctrl+K into the button's own click, so both ways end in the same clicked
// signal. sizeHint and paintEvent lay out from the same constants and fonts: the icon from the
// left edge, the key cap from the right, the label in what is left between them. A change to the
// spacing in one method must be matched in the other.
constexpr int kPadX = 10;
constexpr int kPadY = 7;
constexpr int kGap = 6;
constexpr int kIcon = 11;
constexpr int kCapPadX = 5;
constexpr int kCapPadY = 1;

QFont labelFont()
{
    return systemFont(12);
}
QFont capFont()
{
    return systemFont(10, QFont::Medium, FontDesign::Monospaced);
}
QString searchText()
{
    return QString::fromStdString(shellText("Search"));
}
} // namespace

SearchPill::SearchPill(QWidget *parent) : SidebarControl(QStringLiteral("searchPill"), parent)
{
    // The label is painted by hand and never set as the button's text, so a screen reader needs
    // the name given here.
    setAccessibleName(searchText());
    // Ctrl+K stands in for the Command-K of other desktops. A shortcut of a hidden widget does
    // not fire, so the collapsed sidebar has none, as intended.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    shortcut->setObjectName(QStringLiteral("searchShortcut"));
    // Fires whichever widget of the window has focus, so the pill need not be focused first.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QAbstractButton::click);
}

QString SearchPill::keyCapText()
{
    return QString::fromStdString(shellText("Ctrl+K"));
}

QSize SearchPill::sizeHint() const
{
    // The tallest of label, icon and cap sets the height: with a 15-pixel label line and a
    // 12-pixel cap line, max(15, 11, 14) + 14 gives 29.
    const int capHeight = lineHeight(capFont()) + 2 * kCapPadY;
    const int content = std::max({lineHeight(labelFont()), kIcon, capHeight});
    const int width = kPadX + kIcon + kGap + textWidth(labelFont(), searchText()) + kGap +
                      textWidth(capFont(), keyCapText()) + 2 * kCapPadX + kPadX;
    return QSize(width, content + 2 * kPadY);
}

void SearchPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path; half a pixel of inset keeps the whole stroke inside
    // the widget.
    const QRectF pill = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(pill, 8);
    painter.fillPath(shape, SayveloColor::sidebarSurface.withOpacity(0.5).color());
    painter.setPen(QPen(showsFocusRing() ? SayveloColor::sidebarForegroundTertiary.color()
                                         : SayveloColor::sidebarBorder.withOpacity(0.6).color(),
                        1));
    painter.drawPath(shape);

    const double midY = height() / 2.0;
    drawSymbol(painter, *this, QStringLiteral("magnifyingglass"), kIcon,
               SayveloColor::sidebarForegroundMuted, QPointF(kPadX + kIcon / 2.0, midY));

    const QString cap = keyCapText();
    const int capWidth = textWidth(capFont(), cap) + 2 * kCapPadX;
    const int capHeight = lineHeight(capFont()) + 2 * kCapPadY;
    // Placed from the right edge: at width 200 a 50-pixel cap starts at 140, and the label gets 27
    // to 134, cut with an ellipsis if longer.
    const QRectF capRect(width() - kPadX - capWidth, midY - capHeight / 2.0, capWidth, capHeight);
    painter.setPen(QPen(SayveloColor::sidebarBorder.color(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(continuousRoundedRect(capRect.adjusted(0.5, 0.5, -0.5, -0.5), 4));
    drawTextLine(painter, capRect, cap, capFont(), SayveloColor::sidebarForegroundTertiary,
                 Qt::AlignCenter);

    const double labelLeft = kPadX + kIcon + kGap;
    drawTextLine(painter, QRectF(labelLeft, 0, capRect.left() - kGap - labelLeft, height()),
                 searchText(), labelFont(), SayveloColor::sidebarForegroundMuted);
}

} // namespace sayvelo
