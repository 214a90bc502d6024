// The hairline divider.
#include "DesignSystem/HairlineDivider.hpp"
#include "DesignSystem/SayveloColor.hpp"

#include <QPainter>

namespace sayvelo {

HairlineDivider::HairlineDivider(Orientation orientation, QWidget *parent)
    : QWidget(parent), m_orientation(orientation)
{
    // The thin axis is fixed at 1 pixel while the other expands, so a layout stretches the line
    // along its length. The orientation is applied here once, at construction.
    if (orientation == Orientation::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void HairlineDivider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), SayveloColor::hairline.color());
}

} // namespace sayvelo
