// The pill button.
#include "DesignSystem/PillButton.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/ShadowPainter.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/SymbolIcon.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <Core/Assert.hpp>

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace sayvelo {

namespace {

// Draws a capsule-shaped button whose colours, border and shadows come from a table with one row
// per style. Enter and leave events flip a hover flag and start a transition between 0 and 1; each
// step repaints, and fill colour and scale are read from its current value. The shadow follows the
// flag itself. The widget is larger than the capsule by fixed margins, which the size hint adds
// and which painting and hit testing take off again.
constexpr double kHoverScale = 1.02;
constexpr double kSymbolGap = 6;

// One row of the style table. The two fills are blended by the transition, while the two shadows
// are swapped.
struct StyleLook {
    QColor fill;
    QColor fillHovered;
    QColor text;
    QColor border;
    // Zero means that no border is stroked.
    double borderWidth;
    ShadowStyle rest;
    ShadowStyle hovered;
};

// The rows are filled by position, so reordering the fields of StyleLook means reordering each row
// here.
StyleLook lookOf(PillButton::Style style)
{
    switch (style) {
    case PillButton::Style::Primary:
        return {SayveloColor::ctaBackground,
                SayveloColor::ctaBackgroundHover,
                SayveloColor::ctaForeground,
                Qt::transparent,
                0,
                shadowCard(),
                shadowCardHover()};
    // Both fills are equal, so hovering shows in the shadow and the growth.
    case PillButton::Style::Secondary:
        return {SayveloColor::paperElevated,
                SayveloColor::paperElevated,
                SayveloColor::ink,
                SayveloColor::hairline,
                1,
                shadowNone(),
                shadowCard()};
    case PillButton::Style::Destructive:
        return {SayveloColor::recording,
                SayveloColor::recording,
                Qt::white,
                Qt::transparent,
                0,
                shadowCard(),
                shadowCardHover()};
    // With no fill and no shadow in either state, growth is the only hover effect.
    case PillButton::Style::Ghost:
        return {Qt::transparent, Qt::transparent, SayveloColor::ink, SayveloColor::hairline, 1,
                shadowNone(),    shadowNone()};
    }
    SAYVELO_UNREACHABLE("unknown pill style");
}

} // namespace

PillButton::PillButton(const QString &title, Style style, Size size, QWidget *parent)
    : QAbstractButton(parent), m_style(style), m_size(size)
{
    m_hover = new Transition(0, this);
    // A repaint is enough: the growth is painted into the margins and leaves the geometry alone.
    connect(m_hover, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
    // Reached with Tab; a click does not leave a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    // Layouts hold the button at its size hint, so a new title or symbol resizes it through
    // updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(labelFont(size));
    setTitle(title);
}

void PillButton::setTitle(const QString &title)
{
    // Drawn by us and never given to QAbstractButton::setText, so an ampersand stays text.
    m_title = title;
    // Screen readers need the name from here, as the base class's own text stays empty.
    setAccessibleName(title);
    updateGeometry();
    update();
}

void PillButton::setSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

QFont PillButton::labelFont(Size size)
{
    return systemFont(size == Size::Small ? 11 : 13, QFont::DemiBold);
}

// A floor, not a fixed height: capsuleSize() exceeds it when the font's line is taller.
int PillButton::minimumHeight(Size size)
{
    switch (size) {
    case Size::Small:
        return 28;
    case Size::Medium:
        return 36;
    case Size::Large:
        return 44;
    }
    SAYVELO_UNREACHABLE("unknown pill size");
}

int PillButton::horizontalPadding(Size size)
{
    switch (size) {
    case Size::Small:
        return 14;
    case Size::Medium:
        return 18;
    case Size::Large:
        return 22;
    }
    SAYVELO_UNREACHABLE("unknown pill size");
}

QMargins PillButton::shadowMargins()
{
    // Enough for the growth and the visible part of the hover shadow; its faint outer tail
    // is cut. Equal above and below, so the capsule centres where layouts centre the widget.
    return QMargins(8, 10, 8, 10);
}

QSizeF PillButton::capsuleSize() const
{
    const QFontMetricsF metrics(font());
    double content = metrics.horizontalAdvance(m_title);
    double height = metrics.height();
    if (!m_symbol.isEmpty()) {
        // A square as high as the text line, in whole pixels. paintEvent() repeats this formula,
        // and the two must agree or the content no longer fits.
        const double symbol = std::ceil(metrics.height());
        content += symbol + (m_title.isEmpty() ? 0 : kSymbolGap);
        height = std::max(height, symbol);
    }
    return QSizeF(std::ceil(content) + 2 * horizontalPadding(m_size),
                  std::max<double>(minimumHeight(m_size), std::ceil(height)));
}

// Both sides of the capsule are whole numbers already, so the casts lose nothing: 110 by 36
// becomes 126 by 56.
QSize PillButton::sizeHint() const
{
    const QSizeF capsule = capsuleSize();
    const QMargins m = shadowMargins();
    return QSize(int(capsule.width()) + m.left() + m.right(),
                 int(capsule.height()) + m.top() + m.bottom());
}

QSize PillButton::minimumSizeHint() const
{
    return sizeHint();
}

// Taken from the widget's actual rectangle, not from capsuleSize(), so painting and hit testing
// agree at whatever size the button is given.
QRectF PillButton::capsuleRect() const
{
    return QRectF(rect().marginsRemoved(shadowMargins()));
}

QColor PillButton::fillColor() const
{
    const StyleLook look = lookOf(m_style);
    return mixColors(look.fill, look.fillHovered, m_hover->value());
}

QColor PillButton::textColor() const
{
    return lookOf(m_style).text;
}
QColor PillButton::borderColor() const
{
    return lookOf(m_style).border;
}
double PillButton::borderWidth() const
{
    return lookOf(m_style).borderWidth;
}

ShadowStyle PillButton::currentShadow() const
{
    const StyleLook look = lookOf(m_style);
    return m_hovered ? look.hovered : look.rest;
}

// Halfway through the transition this is 1 + 0.02 * 0.5 = 1.01. A disabled pill stays at 1 even
// when hovered.
double PillButton::scale() const
{
    return isEnabled() ? 1 + (kHoverScale - 1) * m_hover->value() : 1.0;
}

// Clicks in the margins or outside the rounded ends miss. The added half pixel tests the pixel's
// centre instead of its corner.
bool PillButton::hitButton(const QPoint &pos) const
{
    return capsulePath(capsuleRect()).contains(QPointF(pos) + QPointF(0.5, 0.5));
}

void PillButton::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_hover->animateTo(hovered ? 1 : 0, kHoverMotion);
    update();
}

void PillButton::enterEvent(QEnterEvent *event)
{
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void PillButton::leaveEvent(QEvent *event)
{
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

void PillButton::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

void PillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const QRectF capsule = capsuleRect();
    const QPointF centre = capsule.center();
    // Scaling works from the origin, so the centre is moved there and back; otherwise the pill
    // would drift right and down as it grows.
    painter.translate(centre);
    painter.scale(scale(), scale());
    painter.translate(-centre);

    const double radius = capsule.height() / 2;
    // Goes under the fill, so it is painted first.
    paintShadow(painter, capsule, radius, currentShadow());
    const QPainterPath shape = capsulePath(capsule);
    painter.fillPath(shape, fillColor());
    if (borderWidth() > 0) {
        // Centred on the outline, as the capsule's own stroke.
        painter.strokePath(shape, outlinePen(borderColor(), borderWidth()));
    }
    if (isDown()) {
        // The only pressed look: a faint darkening of the capsule.
        painter.fillPath(shape, QColor(0, 0, 0, 18));
    }

    const QFontMetricsF metrics(font());
    double contentWidth = metrics.horizontalAdvance(m_title);
    const int symbolSize = m_symbol.isEmpty() ? 0 : int(std::ceil(metrics.height()));
    if (symbolSize > 0)
        contentWidth += symbolSize + (m_title.isEmpty() ? 0 : kSymbolGap);
    // Symbol, gap and title are centred as one block: content 73.4 wide around a centre at 63
    // starts at 26.3.
    double x = centre.x() - contentWidth / 2;
    if (symbolSize > 0) {
        const QPixmap icon =
            SymbolIcon::pixmap(m_symbol, symbolSize, textColor(), devicePixelRatioF());
        painter.drawPixmap(QPointF(x, centre.y() - symbolSize / 2.0), icon);
        x += symbolSize + kSymbolGap;
    }
    painter.setPen(textColor());
    painter.drawText(QRectF(x, capsule.top(), contentWidth + 1, capsule.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_title);

    if (hasFocus()) {
        // The ring reaches 2.75 beyond the capsule before scaling, which the margins of 8 and 10
        // leave room for.
        painter.strokePath(capsulePath(capsule.adjusted(-2, -2, 2, 2)),
                           outlinePen(SayveloColor::accent.withOpacity(0.5), 1.5));
    }
}

} // namespace sayvelo
