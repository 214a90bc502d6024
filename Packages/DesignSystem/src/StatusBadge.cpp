// The status badge.
#include "DesignSystem/StatusBadge.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/Shapes.hpp"
#include "LabelStyle.hpp"

#include <Core/Assert.hpp>

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace sayvelo {

namespace {
constexpr double kDot = 8;
constexpr double kGap = 6;
constexpr double kPadX = 8;
constexpr double kPadY = 4;
} // namespace

StatusBadge::StatusBadge(const QString &text, Tone tone, QWidget *parent)
    : QWidget(parent), m_text(text), m_tone(tone)
{
    // sizeHint measures with font() and the painter starts with the same font, so the measured and
    // drawn text agree.
    setFont(captionFont(QFont::Medium));
    // Natural width always: the container may neither squeeze nor stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

ColorToken StatusBadge::toneColor(Tone tone)
{
    // There is no default case, so a compiler that checks enum switches can point out a tone added
    // without a colour. A value outside the enum falls through to the assertion below.
    switch (tone) {
    case Tone::Positive:
        return SayveloColor::statusOnline;
    case Tone::Warning:
        return SayveloColor::statusBusy;
    case Tone::Negative:
        return SayveloColor::recording;
    case Tone::Neutral:
        return SayveloColor::muted;
    }
    SAYVELO_UNREACHABLE("unknown badge tone");
}

QSize StatusBadge::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const double width = kPadX + kDot + kGap + metrics.horizontalAdvance(m_text) + kPadX;
    const double height = std::max(kDot, metrics.height()) + 2 * kPadY;
    // Rounded up so that a fractional text width is not cut. Text 30.4 wide gives 8 + 8 + 6 + 30.4
    // + 8 = 60.4, hence 61.
    return QSize(int(std::ceil(width)), int(std::ceil(height)));
}

QSize StatusBadge::minimumSizeHint() const
{
    return sizeHint();
}

void StatusBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorToken tone = toneColor(m_tone);
    const QRectF box(rect());
    // One tone colours the whole badge: faint for the capsule, full for dot and text.
    painter.fillPath(capsulePath(box), tone.withOpacity(0.12).color());
    const double centerY = box.center().y();
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.color());
    painter.drawEllipse(QRectF(kPadX, centerY - kDot / 2, kDot, kDot));
    painter.setPen(tone.color());
    // The text box runs to the right edge, leaving the right padding as slack for glyphs that
    // overhang their measured width.
    const QRectF textRect(kPadX + kDot + kGap, 0, box.width() - (kPadX + kDot + kGap),
                          box.height());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, m_text);
}

} // namespace sayvelo
