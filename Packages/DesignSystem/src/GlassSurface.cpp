// The glass panel.
#include "DesignSystem/GlassSurface.hpp"

namespace sayvelo {

GlassSurface::GlassSurface(GlassStyle style, double cornerRadius, QWidget *parent)
    : SurfaceWidget(glassFill(style), cornerRadius, 0, parent), m_style(style)
{
}

// The stored style and the fill change together, using the constructor's mapping; the corner
// radius stays as it was.
void GlassSurface::setGlassStyle(GlassStyle style)
{
    m_style = style;
    setFill(glassFill(style));
}

} // namespace sayvelo
