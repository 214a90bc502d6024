// The ribbon, glowing line and bar meter, drawn from their geometry.
#include "Overlays/AudioVisualizations.hpp"

#include "Overlays/SayveloPanelTheme.hpp"

#include <DesignSystem/Shapes.hpp>

#include <QPainter>
#include <QPainterPath>

namespace sayvelo {

namespace {

QPainterPath pathThrough(const std::vector<OverlayPoint> &points, QPointF origin, bool closed)
{
    QPainterPath path;
    if (points.empty()) {
        return path;
    }
    path.moveTo(origin + QPointF(points.front().x, points.front().y));
    for (std::size_t i = 1; i < points.size(); ++i) {
        path.lineTo(origin + QPointF(points[i].x, points[i].y));
    }
    if (closed) {
        path.closeSubpath();
    }
    return path;
}

} // namespace

void paintAudioWave(QPainter &painter, const QRectF &canvas, std::span<const float> values,
                    AudioMode mode, double phase, const RibbonCurve &curve)
{
    const double energy = ribbonEnergy(mode, values, phase);
    const auto outline = ribbonOutline(curve, energy, canvas.width(), canvas.height());
    if (outline.empty()) {
        return;
    }
    const double midY = canvas.top() + canvas.height() / 2;
    QLinearGradient fill(QPointF(canvas.left(), midY), QPointF(canvas.right(), midY));
    fill.setColorAt(0, SayveloPanelTheme::hex("#9bc0ee", 0));
    fill.setColorAt(0.15, SayveloPanelTheme::hex("#8ab3ec", 0.55));
    fill.setColorAt(0.5, SayveloPanelTheme::hex("#5589e8", 0.55));
    fill.setColorAt(0.85, SayveloPanelTheme::hex("#8ab3ec", 0.55));
    fill.setColorAt(1, SayveloPanelTheme::hex("#9bc0ee", 0));
    QPainterPath path = pathThrough(outline, canvas.topLeft(), true);
    path.setFillRule(Qt::WindingFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, fill);
    painter.restore();
}

void paintGlowingWave(QPainter &painter, const QRectF &canvas, double phase, double amplitude,
                      double wavelengths)
{
    const OverlayRect rect{canvas.x(), canvas.y(), canvas.width(), canvas.height()};
    const QPainterPath line =
        pathThrough(wavePoints(rect, phase, amplitude, wavelengths, 30), {0, 0}, false);
    if (line.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The glow: a 3.5 pixel stroke softened by a 2.5 pixel blur, drawn as wider, fainter
    // strokes around it (cheap enough to repeat on every frame).
    const QColor glow = SayveloPanelTheme::waveGlowColor();
    for (const auto &[widen, share] : {std::pair{5.0, 0.25}, {2.5, 0.45}, {0.0, 0.8}}) {
        QColor c = glow;
        c.setAlphaF(glow.alphaF() * float(share));
        painter.strokePath(line, QPen(c, 3.5 + widen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    const QPen water(QBrush(SayveloPanelTheme::waterGradient(
                         QPointF(canvas.left(), 0), QPointF(canvas.right(), 0))),
                     1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.strokePath(line, water);
    painter.restore();
}

void paintAudioBars(QPainter &painter, const QRectF &canvas, std::span<const float> values,
                    AudioMode mode, double phase, int rmsReach)
{
    const double span = 0.7 * canvas.width();
    if (span <= 0) {
        return;
    }
    const double left = canvas.left() + (canvas.width() - span) / 2;
    const double step = span / (kAudioBarCount - 1);
    const double maxHeight = 0.65 * canvas.height();
    const double midY = canvas.top() + canvas.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * 0.55);
    for (int i = 0; i < kAudioBarCount; ++i) {
        const double h = audioBarHeight(mode, values, phase, rmsReach, i, maxHeight);
        const QRectF bar(left + i * step - 1, midY - h / 2, 2, h);
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, SayveloPanelTheme::hex("#9bc0ee"));
        fill.setColorAt(1, SayveloPanelTheme::hex("#5589e8"));
        painter.fillPath(continuousRoundedRect(bar, 1), fill);
    }
    painter.restore();
}

} // namespace sayvelo
