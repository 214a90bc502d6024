// A translucent glass panel around one piece of content.
#pragma once

#include "DesignSystem/GlassStyle.hpp"
#include "DesignSystem/SurfaceWidget.hpp"

namespace sayvelo {

/// The glass surface: exactly as large as its content (no padding of its own), in one of the
/// three styles. Main thread only; owned by its Qt parent.
class GlassSurface : public SurfaceWidget {
    Q_OBJECT
public:
    GlassSurface(GlassStyle style, double cornerRadius, QWidget *parent = nullptr);

    /// Named apart from QWidget's `style()` and `setStyle()`, which they would otherwise hide.
    GlassStyle glassStyle() const { return m_style; }
    void setGlassStyle(GlassStyle style);

private:
    GlassStyle m_style;
};

} // namespace sayvelo
