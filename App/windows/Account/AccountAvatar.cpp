// Painting the avatar circle.
#include "Account/AccountAvatar.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QLinearGradient>
#include <QPainter>

namespace sayvelo {

// Paints a fixed-size disc with the initials on it, or a person symbol while there are none. The
// constructor sets the sizes once; setInitials() stores the text and schedules a repaint, and
// paintEvent() chooses between the two from the stored text.
AccountAvatar::AccountAvatar(int diameter, double initialsSize, int symbolSize, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_initialsSize(initialsSize), m_symbolSize(symbolSize)
{
    setObjectName(QStringLiteral("avatar"));
    setFixedSize(diameter, diameter);
}

void AccountAvatar::setInitials(const QString &initials)
{
    // The account pane calls this on each refresh, so unchanged text does not cause a repaint.
    if (initials != m_initials) {
        m_initials = initials;
        update();
    }
}

void AccountAvatar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, m_diameter, m_diameter);
    QLinearGradient gradient(circle.topLeft(), circle.bottomRight());
    gradient.setColorAt(0, SayveloColor::ctaBackground.color());
    gradient.setColorAt(1, SayveloColor::ctaBackgroundHover.color());
    // An outline would be centred on the edge of the circle and be cut off by the widget's bounds.
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(circle);
    if (m_initials.isEmpty()) {
        const QPixmap person = SymbolIcon::pixmap(QStringLiteral("person.fill"), m_symbolSize,
                                                  SayveloColor::ctaForeground.color(),
                                                  devicePixelRatioF());
        // The pixmap's size is in device pixels and is brought back to logical ones for centring.
        // A symbol 36 pixels wide at ratio 2 is 18 wide, which in a 44 avatar puts it at (44 - 18)
        // / 2 = 13.
        const QSizeF size = QSizeF(person.size()) / person.devicePixelRatio();
        painter.drawPixmap(QPointF((m_diameter - size.width()) / 2, (m_diameter - size.height()) / 2),
                           person);
        return;
    }
    // Text is drawn with the pen, which was switched off for the disc, so without this line the
    // initials would not appear.
    painter.setPen(SayveloColor::ctaForeground.color());
    painter.setFont(systemFont(m_initialsSize, QFont::DemiBold));
    painter.drawText(circle, Qt::AlignCenter, m_initials);
}

} // namespace sayvelo
