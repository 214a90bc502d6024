// The dictation panel's palette.
#include "Overlays/SayveloPanelTheme.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <Overlays/AudioVisualGeometry.hpp>

namespace sayvelo {

// Turns hexadecimal texts into Qt colours, with opacity given separately from 0 to 1, and builds
// the panel's gradient, glow and title colours on that one conversion.
QColor SayveloPanelTheme::hex(std::string_view text, double opacity)
{
    const PanelColor c = colorFromHex(text);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(opacity));
}

// The stops mirror each other around 0.5: 0.18 and 0.82 lie equally far from the ends, where
// opacity is 0.
QLinearGradient SayveloPanelTheme::waterGradient(QPointF start, QPointF end)
{
    QLinearGradient gradient(start, end);
    gradient.setColorAt(0, hex("#c8e7ff", 0));
    gradient.setColorAt(0.18, hex("#8fb9ee"));
    gradient.setColorAt(0.5, hex("#5589e8"));
    gradient.setColorAt(0.82, hex("#93c3f0"));
    gradient.setColorAt(1, hex("#c8e7ff", 0));
    return gradient;
}

QColor SayveloPanelTheme::waveGlowColor()
{
    return hex("#dff1ff", 0.7);
}

QColor SayveloPanelTheme::titleColor()
{
    return hex("#6b5638");
}

QFont SayveloPanelTheme::titleFont()
{
    return systemFont(13, QFont::DemiBold);
}

} // namespace sayvelo
