// The ribbon, glowing line and bar meter, drawn from their geometry.
#include "Overlays/AudioVisualizations.hpp"

#include "Overlays/CoverageMask.hpp"
#include "Overlays/SayveloPanelTheme.hpp"

#include <DesignSystem/Shapes.hpp>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRgba64>

namespace sayvelo {

namespace {

// Joins the points with straight segments, each shifted by `origin`. No points give an empty path,
// and a single point gives one that QPainterPath also reports as empty, which paintGlowingWave()
// relies on to skip drawing.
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

// Both ends share one y, so the colour depends on x alone; gradientColumns() needs that to stand
// in one row for the whole height. On a canvas 200 wide the alpha climbs from 0 to 0.55 over the
// first 30, holds until 170 and falls back to 0.
QLinearGradient ribbonFill(const QRectF &canvas)
{
    const double midY = canvas.top() + canvas.height() / 2;
    QLinearGradient fill(QPointF(canvas.left(), midY), QPointF(canvas.right(), midY));
    fill.setColorAt(0, SayveloPanelTheme::hex("#9bc0ee", 0));
    fill.setColorAt(0.15, SayveloPanelTheme::hex("#8ab3ec", 0.55));
    fill.setColorAt(0.5, SayveloPanelTheme::hex("#5589e8", 0.55));
    fill.setColorAt(0.85, SayveloPanelTheme::hex("#8ab3ec", 0.55));
    fill.setColorAt(1, SayveloPanelTheme::hex("#9bc0ee", 0));
    return fill;
}

// Horizontal like ribbonFill(), so it can also be reduced to one row of colours.
QLinearGradient waterFill(const QRectF &canvas)
{
    return SayveloPanelTheme::waterGradient(QPointF(canvas.left(), 0), QPointF(canvas.right(), 0));
}

// The glow under the line: a 3.5 pixel stroke softened by a 2.5 pixel blur, drawn as wider,
// fainter strokes around it (widening, share of the glow colour's alpha), widest first.
constexpr std::pair<double, double> kGlowStrokes[] = {{5.0, 0.25}, {2.5, 0.45}, {0.0, 0.8}};
// Added to the widenings above, this gives strokes 8.5, 6 and 3.5 wide, in logical units.
constexpr double kGlowWidth = 3.5;
constexpr double kWaterWidth = 1.6;
constexpr double kLineInset = 30;

QColor glowStrokeColour(double share)
{
    // Scales the alpha the theme colour already has instead of replacing it: a share of 0.25 on an
    // alpha of 0.8 gives 0.2.
    QColor c = SayveloPanelTheme::waveGlowColor();
    c.setAlphaF(c.alphaF() * float(share));
    return c;
}

// A horizontal gradient's colour per device column of `canvas`, as the raster engine fills it
// at `opacity`: one row, so the blend reads each column's colour as QPainter would have.
QImage gradientColumns(const QImage &canvas, const QLinearGradient &gradient, double opacity)
{
    QImage columns(canvas.width(), 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the gradient is blended over whatever is there, so
    // the row must be cleared first.
    columns.fill(Qt::transparent);
    QPainter painter(&columns);
    painter.setOpacity(opacity);
    const double ratio = canvas.devicePixelRatio();
    // The new image has a pixel ratio of 1, so the scale is applied by hand to keep the gradient
    // in logical coordinates. At ratio 2, a row of 400 pixels covers 200 logical units.
    painter.scale(ratio, ratio);
    painter.fillRect(QRectF(0, 0, columns.width() / ratio, 1 / ratio), gradient);
    return columns;
}

std::vector<QPointF> toDevice(const std::vector<OverlayPoint> &points, QPointF origin, double ratio)
{
    std::vector<QPointF> device;
    device.reserve(points.size());
    for (const OverlayPoint &p : points) {
        // The origin is logical too, so it is added before scaling: origin 10, point 5 and ratio 2
        // give 30.
        device.emplace_back((origin.x() + p.x) * ratio, (origin.y() + p.y) * ratio);
    }
    return device;
}

} // namespace

// Draws the ribbon through QPainter. The outline is computed from the canvas size alone, so the
// canvas position is added when the path is built. rasterAudioWave() repeats the same steps on an
// image; a change to the shape or fill belongs in both.
void paintAudioWave(QPainter &painter, const QRectF &canvas, std::span<const float> values,
                    AudioMode mode, double phase, const RibbonCurve &curve)
{
    const double energy = ribbonEnergy(mode, values, phase);
    const auto outline = ribbonOutline(curve, energy, canvas.width(), canvas.height());
    if (outline.empty()) {
        return;
    }
    QPainterPath path = pathThrough(outline, canvas.topLeft(), true);
    // Under the default odd-even rule, a part of the ribbon enclosed twice by its own outline
    // would be left as a hole.
    path.setFillRule(Qt::WindingFill);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, ribbonFill(canvas));
    painter.restore();
}

// Counterpart of paintAudioWave() that writes into the image through a coverage mask. `rect` is in
// logical units and is scaled by the image's pixel ratio. There is no painter to carry an opacity,
// so it is passed in and worked into the column colours.
void rasterAudioWave(QImage &canvas, const QRectF &rect, std::span<const float> values,
                     AudioMode mode, double phase, const RibbonCurve &curve, double opacity)
{
    const double energy = ribbonEnergy(mode, values, phase);
    const auto outline = ribbonOutline(curve, energy, rect.width(), rect.height());
    if (outline.empty() || opacity <= 0) {
        return;
    }
    const double ratio = canvas.devicePixelRatio();
    CoverageMask mask;
    // QImage::rect() counts device pixels, so the outline is converted to the same units first.
    mask.fill(toDevice(outline, rect.topLeft(), ratio), canvas.rect());
    mask.blendColumns(canvas, gradientColumns(canvas, ribbonFill(rect), opacity));
}

void paintGlowingWave(QPainter &painter, const QRectF &canvas, double phase, double amplitude,
                      double wavelengths)
{
    const OverlayRect rect{canvas.x(), canvas.y(), canvas.width(), canvas.height()};
    // The origin is zero because wavePoints() is given the full rectangle, position included;
    // adding the corner again would shift the line twice.
    const QPainterPath line =
        pathThrough(wavePoints(rect, phase, amplitude, wavelengths, kLineInset), {0, 0}, false);
    if (line.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The strokes overlap, so their alpha builds up towards the middle and fades outwards. The
    // thin line is stroked after them to stay on top.
    for (const auto &[widen, share] : kGlowStrokes) {
        painter.strokePath(line, QPen(glowStrokeColour(share), kGlowWidth + widen, Qt::SolidLine,
                                      Qt::RoundCap, Qt::RoundJoin));
    }
    painter.strokePath(line, QPen(QBrush(waterFill(canvas)), kWaterWidth, Qt::SolidLine,
                                  Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

void rasterGlowingWave(QImage &canvas, const QRectF &rect, double phase, double amplitude,
                       double wavelengths)
{
    const OverlayRect line{rect.x(), rect.y(), rect.width(), rect.height()};
    const auto points = wavePoints(line, phase, amplitude, wavelengths, kLineInset);
    // A single point has no segment to stroke; the painter version stops in the same case through
    // isEmpty().
    if (points.size() < 2) {
        return;
    }
    const double ratio = canvas.devicePixelRatio();
    const auto device = toDevice(points, {0, 0}, ratio);
    CoverageMask mask;
    for (const auto &[widen, share] : kGlowStrokes) {
        // The stroke helper gets half the width, in device pixels: the widest stroke at ratio 2 is
        // (3.5 + 5) / 2 * 2 = 8.5. The one mask is refilled for each stroke, so it must be blended
        // before the next fill.
        mask.fill(roundCappedStroke(device, (kGlowWidth + widen) / 2 * ratio), canvas.rect());
        // Premultiplied as the raster engine does it, through 16 bits per channel.
        mask.blendColour(canvas, glowStrokeColour(share).rgba64().premultiplied().toArgb32());
    }
    mask.fill(roundCappedStroke(device, kWaterWidth / 2 * ratio), canvas.rect());
    // Full opacity, matching paintGlowingWave(), which strokes the line without fading it.
    mask.blendColumns(canvas, gradientColumns(canvas, waterFill(rect), 1));
}

void paintAudioBars(QPainter &painter, const QRectF &canvas, std::span<const float> values,
                    AudioMode mode, double phase, int rmsReach)
{
    const double span = 0.7 * canvas.width();
    if (span <= 0) {
        return;
    }
    const double left = canvas.left() + (canvas.width() - span) / 2;
    // The first and last bars are centred on the ends of the span, hence one gap fewer than bars.
    // A canvas 200 wide has a span of 140, with centres running from 30 to 170.
    const double step = span / (kAudioBarCount - 1);
    const double maxHeight = 0.65 * canvas.height();
    const double midY = canvas.top() + canvas.height() / 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Multiplies the caller's opacity, so a fade already set on the painter still applies;
    // restore() puts it back.
    painter.setOpacity(painter.opacity() * 0.55);
    for (int i = 0; i < kAudioBarCount; ++i) {
        const double h = audioBarHeight(mode, values, phase, rmsReach, i, maxHeight);
        // Bars are 2 wide, so subtracting 1 centres each on its position, and half the height on
        // either side of the middle makes it grow both ways.
        const QRectF bar(left + i * step - 1, midY - h / 2, 2, h);
        // Each bar has its own gradient from its top to its bottom, so short bars show the full
        // colour range as well.
        QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
        fill.setColorAt(0, SayveloPanelTheme::hex("#9bc0ee"));
        fill.setColorAt(1, SayveloPanelTheme::hex("#5589e8"));
        painter.fillPath(continuousRoundedRect(bar, 1), fill);
    }
    painter.restore();
}

} // namespace sayvelo
