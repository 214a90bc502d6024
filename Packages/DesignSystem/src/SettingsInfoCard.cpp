// The settings info card.
#include "DesignSystem/SettingsInfoCard.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/Shapes.hpp"

#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

// Puts one content widget into a rounded, bordered box that it paints itself. The layout margins
// of 12 keep the content clear of the border; a null content leaves an empty box.
SettingsInfoCard::SettingsInfoCard(QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    if (content)
        stack->addWidget(content, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

void SettingsInfoCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Moves the border's centre line half a pixel inwards: at a width of 100 the straight sides
    // cover 0 to 1 and 99 to 100, so no half is cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = continuousRoundedRect(box, 8);
    painter.fillPath(shape, SayveloColor::paperElevated.withOpacity(0.6).color());
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    painter.drawPath(shape);
}

} // namespace sayvelo
