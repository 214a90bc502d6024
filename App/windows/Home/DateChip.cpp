// Layout and painting of the date chip.
#include "Home/DateChip.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace sayvelo {

// Shows a fixed text beside a calendar symbol, sized by its layout. The two labels are child
// widgets, so they draw on top of the capsule that the paint handler fills and outlines.
DateChip::DateChip(const QString &text, QWidget *parent) : QWidget(parent), m_text(text)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(6);
    auto *icon = new QLabel(this);
    icon->setPixmap(SymbolIcon::pixmap("calendar", 11, SayveloColor::muted, devicePixelRatioF()));
    row->addWidget(icon);
    auto *label = new QLabel(text, this);
    label->setObjectName("dateText");
    label->setTextFormat(Qt::PlainText);
    label->setFont(systemFont(11, QFont::Medium));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SayveloColor::muted.color());
    label->setPalette(palette);
    row->addWidget(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DateChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen is centred on its path, so the path is inset by half a pixel to keep the
    // outline inside. For a widget 100 wide it runs from 0.5 to 99.5, and the stroke covers
    // exactly 0 to 100.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const auto capsule = capsulePath(bounds);
    painter.fillPath(capsule, SayveloColor::glassBackground.color());
    painter.setPen(QPen(SayveloColor::hairline.color(), 1));
    painter.drawPath(capsule);
}

} // namespace sayvelo
