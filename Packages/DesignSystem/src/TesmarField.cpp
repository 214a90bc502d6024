// The styled text field.
#include "DesignSystem/TesmarField.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/Transition.hpp"
#include "PaintHelpers.hpp"

#include <QPainter>

namespace sayvelo {

namespace {
constexpr double kRadius = 6;
constexpr int kPadX = 12;
constexpr int kPadY = 8;
// QLineEdit keeps this much room of its own between the text margins and the text line.
constexpr int kLineEditMarginX = 2;
} // namespace

TesmarField::TesmarField(Kind kind, QWidget *parent) : QLineEdit(parent), m_kind(kind)
{
    setFrame(false);
    setTextMargins(kPadX + kRingRoom - kLineEditMarginX, kPadY + kRingRoom,
                   kPadX + kRingRoom - kLineEditMarginX, kPadY + kRingRoom);
    // The style fills the text area with the Base colour; the box is ours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    if (kind == Kind::Secure) {
        setEchoMode(QLineEdit::Password);
        setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase |
                            Qt::ImhSensitiveData);
    } else {
        setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    m_focus = new Transition(0, this);
    connect(m_focus, &Transition::valueChanged, this, qOverload<>(&QWidget::update));
}

int TesmarField::boxedHeight() const
{
    // The text line with the box's padding and the ring's room, without the extra room the
    // style adds around a line edit, so the box reaches exactly kPadY above and below it.
    return fontMetrics().height() + 2 * (kPadY + kRingRoom);
}

QSize TesmarField::sizeHint() const
{
    return QSize(QLineEdit::sizeHint().width(), boxedHeight());
}

QSize TesmarField::minimumSizeHint() const
{
    return QSize(QLineEdit::minimumSizeHint().width(), boxedHeight());
}

QRectF TesmarField::boxRect() const
{
    return QRectF(rect()).adjusted(kRingRoom, kRingRoom, -kRingRoom, -kRingRoom);
}

QColor TesmarField::borderColor() const
{
    return mixColors(SayveloColor::hairline, SayveloColor::accent, m_focus->value());
}

double TesmarField::borderWidth() const
{
    return 1.0 + 0.5 * m_focus->value();
}

double TesmarField::ringOpacity() const
{
    return m_focus->value();
}

void TesmarField::focusInEvent(QFocusEvent *event)
{
    m_focus->animateTo(1, kHoverMotion);
    QLineEdit::focusInEvent(event);
}

void TesmarField::focusOutEvent(QFocusEvent *event)
{
    m_focus->animateTo(0, kHoverMotion);
    QLineEdit::focusOutEvent(event);
}

void TesmarField::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = boxRect();
        const QPainterPath shape = continuousRoundedRect(box, kRadius);
        painter.fillPath(shape, SayveloColor::paperElevated.color());
        if (ringOpacity() > 0) {
            // A soft ring: the 3-pixel stroke with a wider, fainter one standing in for the blur.
            QColor ring = SayveloColor::accent.withOpacity(0.18 * ringOpacity());
            QColor halo = SayveloColor::accent.withOpacity(0.08 * ringOpacity());
            painter.strokePath(shape, outlinePen(halo, 5));
            painter.strokePath(shape, outlinePen(ring, 3));
        }
        painter.strokePath(shape, outlinePen(borderColor(), borderWidth()));
    }
    QLineEdit::paintEvent(event);
}

} // namespace sayvelo
