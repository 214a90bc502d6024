// A rounded, tinted, bordered and shadowed container: the body of glass surfaces and cards.
#pragma once

#include "DesignSystem/GlassStyle.hpp"
#include "DesignSystem/Shadow.hpp"

#include <QWidget>

class QVBoxLayout;

namespace sayvelo {

/// Draws, back to front: the shadow, the tint, the material, the content (a child widget) and
/// a one-pixel border inside the edge that fades from a light highlight at the top to the
/// hairline colour at the bottom. The widget keeps room for its shadow around the surface;
/// `surfaceRect()` is the surface itself. Main thread only; owned by its Qt parent.
class SurfaceWidget : public QWidget {
    Q_OBJECT
public:
    SurfaceWidget(SurfaceFill fill, double cornerRadius, double padding, QWidget *parent = nullptr);

    /// Places `content` on the surface, replacing (and deleting) any previous content.
    /// Takes ownership.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    SurfaceFill fill() const { return m_fill; }
    double cornerRadius() const { return m_cornerRadius; }
    double padding() const { return m_padding; }
    /// The surface's rectangle inside the widget, without the room kept for the shadow.
    QRectF surfaceRect() const;
    /// The room kept around the surface for its shadow.
    QMargins shadowMargins() const;

protected:
    void setFill(SurfaceFill fill);
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    SurfaceFill m_fill;
    double m_cornerRadius;
    double m_padding;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_border = nullptr;
};

/// Paints a surface's shadow, tint and material inside `surface`.
void paintSurfaceBackground(QPainter &painter, const QRectF &surface, double cornerRadius,
                            const SurfaceFill &fill, const ShadowStyle &shadow);
/// Paints the surface's gradient border, wholly inside `surface`.
void paintSurfaceBorder(QPainter &painter, const QRectF &surface, double cornerRadius);

} // namespace sayvelo
