// The Coming Soon scrim and card, and the frame that disables a screen beneath them.
#include "Main/ComingSoonOverlay.hpp"

#include "Main/ShellPainting.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/ShadowPainter.hpp>
#include <DesignSystem/Shapes.hpp>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace sayvelo {

namespace {
constexpr int kPadX = 36;
constexpr int kPadY = 28;
constexpr int kSpacing = 14;
constexpr int kIcon = 22;
constexpr int kRuleWidth = 40;
constexpr int kRuleMargin = 2;
constexpr int kMaxSubtitleWidth = 320;
constexpr double kLineSpacing = 3;
constexpr double kRadius = 14;

QFont titleFont()
{
    QFont font = systemFont(20, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return font;
}
QFont subtitleFont()
{
    return systemFont(13);
}

// `text` broken into lines no wider than `width`.
QStringList wrapLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    // A word wider than the line is broken inside the word, so even a long unbroken string stays
    // within `width`.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    // The width has to be set before the start and length are read, because it decides how much
    // text the line takes. `createLine()` returns an invalid line once the text is used up, which
    // ends the loop.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // Trimming drops the space left at a break, which would otherwise push the centred line
        // off the middle.
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

int linesHeight(int count, const QFont &font)
{
    // Without this case, zero lines would give a negative height, because the gap count below
    // would be -1.
    if (count == 0) {
        return 0;
    }
    // Gaps lie only between lines: three lines of height 16 need 3 * 16 + 2 * 3 = 54. Rounding up
    // keeps a fractional font height from cutting the last line.
    return int(std::ceil(count * QFontMetricsF(font).height() + (count - 1) * kLineSpacing));
}
} // namespace

ComingSoonOverlay::ComingSoonOverlay(const QString &title, const QString &subtitle, QWidget *parent)
    : QWidget(parent), m_title(title), m_subtitle(subtitle)
{
    setObjectName(QStringLiteral("comingSoonOverlay"));
    setAttribute(Qt::WA_NoMousePropagation);
}

// A subtitle whose longest paragraph needs 200 pixels gives 200, and one that needs 500 gives 320
// and is wrapped.
int ComingSoonOverlay::subtitleWidth() const
{
    // As wide as the longest unwrapped line needs, up to the card's limit.
    int widest = 0;
    for (const QString &paragraph : m_subtitle.split(QLatin1Char('\n'))) {
        widest = std::max(widest, textWidth(subtitleFont(), paragraph));
    }
    return std::min(widest, kMaxSubtitleWidth);
}

// Each paragraph is wrapped on its own, so a line feed in the text always starts a new line.
// `cardSize` and `paintEvent` both use this list, which keeps the card's height in step with what
// is drawn.
QStringList ComingSoonOverlay::subtitleLines() const
{
    QStringList lines;
    for (const QString &paragraph : m_subtitle.split(QLatin1Char('\n'))) {
        // An empty subtitle measures 0, so the width is raised to at least 1 for the layout.
        lines += wrapLines(paragraph, subtitleFont(), std::max(1, subtitleWidth()));
    }
    return lines;
}

// The terms of the height follow the steps of `y` in `paintEvent`, so a change to one must be made
// in the other. The fixed parts are 69 for icon, gaps and rule plus 56 for padding, 125 in all,
// before the title and subtitle. The title is not wrapped, so a long one widens the card beyond
// the subtitle's limit.
QSize ComingSoonOverlay::cardSize() const
{
    const int content =
        std::max({kIcon, textWidth(titleFont(), m_title), kRuleWidth, subtitleWidth()});
    const int height = kIcon + kSpacing + lineHeight(titleFont()) + kSpacing + kRuleMargin + 1 +
                       kRuleMargin + kSpacing +
                       linesHeight(int(subtitleLines().size()), subtitleFont());
    return QSize(content + 2 * kPadX, height + 2 * kPadY);
}

// Worked out from the overlay's current size at each call, so the card stays centred after a
// resize with nothing to update.
QRect ComingSoonOverlay::cardRect() const
{
    const QSize size = cardSize();
    return QRect((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                 size.height());
}

void ComingSoonOverlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), SayveloColor::paper.withOpacity(0.82).color());

    const QRectF card(cardRect());
    const QPainterPath shape = continuousRoundedRect(card, kRadius);
    // The shadow goes down before the fill, which then covers the part of it under the card.
    paintShadow(painter, card, kRadius, shadowCard());
    painter.fillPath(shape, SayveloColor::paperElevated.color());
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    // Moved in by half a pixel so that the one-pixel outline lies wholly inside the card's edge.
    painter.drawPath(continuousRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius));

    const double centreX = card.center().x();
    // `y` is the top of the next element; each step below moves it past what was just drawn and
    // the gap after it.
    double y = card.top() + kPadY;
    drawSymbol(painter, *this, QStringLiteral("hourglass"), kIcon, SayveloColor::accent,
               QPointF(centreX, y + kIcon / 2.0));
    y += kIcon + kSpacing;
    const int titleHeight = lineHeight(titleFont());
    painter.setFont(titleFont());
    painter.setPen(SayveloColor::ink.color());
    painter.drawText(QRectF(card.left(), y, card.width(), titleHeight),
                     Qt::AlignCenter | Qt::TextSingleLine, m_title);
    y += titleHeight + kSpacing + kRuleMargin;
    painter.fillRect(QRectF(centreX - kRuleWidth / 2.0, y, kRuleWidth, 1),
                     SayveloColor::hairline.color());
    y += 1 + kRuleMargin + kSpacing;
    painter.setFont(subtitleFont());
    painter.setPen(SayveloColor::muted.color());
    const double lineStep = QFontMetricsF(subtitleFont()).height();
    for (const QString &line : subtitleLines()) {
        painter.drawText(QRectF(card.left(), y, card.width(), lineStep),
                         Qt::AlignCenter | Qt::TextSingleLine, line);
        y += lineStep + kLineSpacing;
    }
}

// The scrim swallows every click and scroll so nothing reaches the screen beneath.
void ComingSoonOverlay::mousePressEvent(QMouseEvent *event)
{
    event->accept();
}
void ComingSoonOverlay::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}
void ComingSoonOverlay::mouseDoubleClickEvent(QMouseEvent *event)
{
    event->accept();
}
void ComingSoonOverlay::wheelEvent(QWheelEvent *event)
{
    event->accept();
}

ComingSoonFrame::ComingSoonFrame(QWidget *screen, const QString &title, const QString &subtitle,
                                 QWidget *parent)
    : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("comingSoonFrame"));
    // The frame becomes the screen's parent and so deletes it along with itself.
    m_screen->setParent(this);
    // A disabled widget and all its children take neither clicks nor keyboard focus.
    m_screen->setEnabled(false);
    // The overlay is a sibling of the screen, not its child; as a child it would be disabled too.
    // Raising it keeps it on top.
    m_overlay = new ComingSoonOverlay(title, subtitle, this);
    m_overlay->raise();
}

void ComingSoonFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // There is no layout here, since both widgets fill the same area; this is what makes them
    // follow the frame's size.
    m_screen->setGeometry(rect());
    m_overlay->setGeometry(rect());
}

} // namespace sayvelo
