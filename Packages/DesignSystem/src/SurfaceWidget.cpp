// Rounded, tinted, bordered, shadowed containers.
#include "DesignSystem/SurfaceWidget.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/ShadowPainter.hpp"
#include "DesignSystem/Shapes.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace sayvelo {

namespace {

// Every surface casts the card shadow.
constexpr ShadowStyle kSurfaceShadow = shadowCard();

// The border lies over the content, so content with a background of its own cannot hide it.
class BorderOverlay : public QWidget {
public:
    BorderOverlay(const SurfaceWidget &surface, QWidget *parent)
        : QWidget(parent), m_surface(surface)
    {
        // The overlay covers the whole surface, so mouse events have to pass through it to reach
        // the content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The overlay has the same geometry as the surface widget, so surfaceRect() can be used
        // here without mapping coordinates.
        paintSurfaceBorder(painter, m_surface.surfaceRect(), m_surface.cornerRadius());
    }

private:
    // The surface is also the overlay's parent and owns it, so the reference stays valid for as
    // long as the overlay paints.
    const SurfaceWidget &m_surface;
};

} // namespace

void paintSurfaceBackground(QPainter &painter, const QRectF &surface, double cornerRadius,
                            const SurfaceFill &fill, const ShadowStyle &shadow)
{
    // The order is back to front: shadow, tint, then the material over the tint. The shadow also
    // lies beneath the shape, so it shows through where both fills are translucent.
    paintShadow(painter, surface, cornerRadius, shadow);
    const QPainterPath shape = continuousRoundedRect(surface, cornerRadius);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, fill.tint.color());
    painter.fillPath(shape, materialColor(fill.material).color());
    painter.restore();
}

void paintSurfaceBorder(QPainter &painter, const QRectF &surface, double cornerRadius)
{
    // Inset by half the line width, so the whole stroke lies inside the surface.
    const QRectF inset = surface.adjusted(0.5, 0.5, -0.5, -0.5);
    if (inset.isEmpty())
        return;
    // The line runs from the highlight colour at the top edge to the hairline colour at the
    // bottom.
    QLinearGradient gradient(surface.topLeft(), surface.bottomLeft());
    gradient.setColorAt(0, SayveloColor::glassInsetHighlight.color());
    gradient.setColorAt(1, SayveloColor::hairline.color());
    QPen pen(QBrush(gradient), 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The radius shrinks by the same half pixel as the rectangle, which keeps the stroke parallel
    // to the filled edge.
    painter.drawPath(continuousRoundedRect(inset, std::max(0.0, cornerRadius - 0.5)));
    painter.restore();
}

SurfaceWidget::SurfaceWidget(SurfaceFill fill, double cornerRadius, double padding, QWidget *parent)
    : QWidget(parent), m_fill(fill), m_cornerRadius(cornerRadius), m_padding(padding)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setSpacing(0);
    const QMargins shadow = shadowMargins();
    const int pad = qRound(padding);
    // The widget is larger than the visible surface: the outer margin is room for the shadow, and
    // the padding comes inside it.
    m_layout->setContentsMargins(shadow.left() + pad, shadow.top() + pad, shadow.right() + pad,
                                 shadow.bottom() + pad);
    m_border = new BorderOverlay(*this, this);
}

void SurfaceWidget::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, or the delete below would destroy the content
    // being set.
    if (m_content == content)
        return;
    // The surface owns its content, so replacing it deletes the old widget at once; passing null
    // just empties the surface.
    delete m_content;
    m_content = content;
    if (content)
        m_layout->addWidget(content);
    // A newly added child is stacked above its siblings, so the border has to be brought back to
    // the top.
    m_border->raise();
}

void SurfaceWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The overlay is not in the layout, so its size has to follow the widget by hand.
    m_border->setGeometry(rect());
    m_border->raise();
}

QMargins SurfaceWidget::shadowMargins() const
{
    const QMarginsF extent = kSurfaceShadow.extent();
    // Rounded up so the shadow is not clipped at the widget's edge: an extent of 12.3 reserves 13
    // pixels.
    return QMargins(int(std::ceil(extent.left())), int(std::ceil(extent.top())),
                    int(std::ceil(extent.right())), int(std::ceil(extent.bottom())));
}

QRectF SurfaceWidget::surfaceRect() const
{
    // In a widget smaller than its margins this rectangle is empty, and the shadow and border
    // painters return early for that.
    return QRectF(rect().marginsRemoved(shadowMargins()));
}

void SurfaceWidget::setFill(SurfaceFill fill)
{
    m_fill = fill;
    update();
}

void SurfaceWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRectF surface = surfaceRect();
    paintSurfaceBackground(painter, surface, m_cornerRadius, m_fill, kSurfaceShadow);
}

} // namespace sayvelo
