// Two-layer drop shadows from a blurred, cached alpha mask.
#include "DesignSystem/ShadowPainter.hpp"
#include "DesignSystem/Shapes.hpp"

#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>
#include <vector>

namespace sayvelo {

namespace {

// Alpha plane as floats, so the layers can be combined without rounding twice.
struct Plane {
    // Row-major storage, one float per pixel from 0 to 1. The size of alpha must equal width times
    // height, since at() does no bounds check.
    int width = 0;
    int height = 0;
    std::vector<float> alpha;
    float &at(int x, int y) { return alpha[std::size_t(y) * width + x]; }
    float at(int x, int y) const { return alpha[std::size_t(y) * width + x]; }
};

// One box blur pass along rows (horizontal) or columns, with a running sum.
void boxBlur(Plane &plane, int radius, bool horizontal)
{
    if (radius <= 0)
        return;
    // The same code serves both directions: length is the extent along the blur, lines is how many
    // rows or columns are walked. Blurring rows and then columns gives the same result as one
    // square box, at far lower cost.
    const int length = horizontal ? plane.width : plane.height;
    const int lines = horizontal ? plane.height : plane.width;
    std::vector<float> line(length);
    const float scale = 1.0f / float(2 * radius + 1);
    for (int l = 0; l < lines; ++l) {
        auto sample = [&](int i) -> float & {
            return horizontal ? plane.at(i, l) : plane.at(l, i);
        };
        // Work from a copy, because sample() writes back into the plane and the running sum still
        // has to subtract values that were already overwritten.
        for (int i = 0; i < length; ++i)
            line[i] = sample(i);
        float sum = 0;
        // The first window is centred on index 0. Positions outside the plane count as zero, so
        // alpha fades out at the border instead of being repeated.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            sample(i) = sum * scale;
            const int out = i - radius;
            const int in = i + radius + 1;
            sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
        }
    }
}

// Three box passes approximate a Gaussian of the given standard deviation.
void gaussianBlur(Plane &plane, double sigma)
{
    if (sigma <= 0)
        return;
    const int boxes = 3;
    // Box width whose variance, summed over three passes, would match sigma exactly. It is rarely
    // an odd integer, so the passes mix the two nearest odd widths; an odd width keeps each box
    // centred on its pixel.
    const double ideal = std::sqrt(12 * sigma * sigma / boxes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    // Number of passes that use the smaller box. For sigma 2, ideal is about 4.12, lower is 3,
    // upper is 5 and m is 2, so the radii are 1, 1 and 2.
    const double m =
        std::round((12 * sigma * sigma - boxes * lower * lower - 4 * boxes * lower - 3 * boxes) /
                   (-4 * lower - 4));
    for (int i = 0; i < boxes; ++i) {
        const int size = i < m ? lower : upper;
        const int radius = (size - 1) / 2;
        boxBlur(plane, radius, true);
        boxBlur(plane, radius, false);
    }
}

// The plane shifted down by `dy` pixels (fractional shifts interpolate linearly).
Plane shiftedDown(const Plane &plane, double dy)
{
    Plane out{plane.width, plane.height, std::vector<float>(plane.alpha.size(), 0.0f)};
    // Rounding down keeps frac in 0 to 1 for negative shifts too. With dy 1.25, row 5 becomes 0.75
    // of row 4 plus 0.25 of row 3. Rows from beyond the plane read as zero.
    const int whole = int(std::floor(dy));
    const float frac = float(dy - whole);
    for (int y = 0; y < plane.height; ++y) {
        for (int x = 0; x < plane.width; ++x) {
            auto src = [&](int sy) {
                return (sy >= 0 && sy < plane.height) ? plane.at(x, sy) : 0.0f;
            };
            out.at(x, y) = (1 - frac) * src(y - whole) + frac * src(y - whole - 1);
        }
    }
    return out;
}

QImage renderShadow(const QSizeF &shapeSize, double cornerRadius, const ShadowStyle &style,
                    qreal dpr, QPointF &origin)
{
    // Everything is laid out in logical units with the shape's top left at (0, 0); the style's
    // extent is the room the shadow needs on each side.
    const QMarginsF extent = style.extent();
    const QRectF area(-extent.left(), -extent.top(),
                      shapeSize.width() + extent.left() + extent.right(),
                      shapeSize.height() + extent.top() + extent.bottom());
    // The two extra pixels leave one spare device pixel on the left and top, which origin accounts
    // for, and at least one on the right and bottom. An area 140 wide at a ratio of 1.5 gives 212
    // pixels.
    const QSize pixels(int(std::ceil(area.width() * dpr)) + 2,
                       int(std::ceil(area.height() * dpr)) + 2);
    origin = area.topLeft() - QPointF(1 / dpr, 1 / dpr);

    QImage mask(pixels, QImage::Format_Alpha8);
    mask.fill(0);
    {
        // The painter lives in its own block so that it has finished with the mask before the scan
        // lines are read below.
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(dpr, dpr);
        // Points are moved first and scaled second, so origin stays in logical units and lands on
        // pixel (0, 0).
        p.translate(-origin);
        p.fillPath(continuousRoundedRect(QRectF(QPointF(0, 0), shapeSize), cornerRadius),
                   Qt::black);
    }
    Plane shape{pixels.width(), pixels.height(), {}};
    shape.alpha.resize(std::size_t(pixels.width()) * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar *line = mask.constScanLine(y);
        for (int x = 0; x < pixels.width(); ++x)
            shape.at(x, y) = line[x] / 255.0f;
    }

    // Casts one layer from a source plane: blur, shift down, then fade by the layer's opacity.
    // Half the layer's radius serves as the standard deviation, and lengths are multiplied by dpr
    // because the planes are in device pixels.
    auto layerOf = [&](const Plane &source, const ShadowLayer &layer) {
        Plane blurred = source;
        gaussianBlur(blurred, layer.radius / 2 * dpr);
        Plane moved = shiftedDown(blurred, layer.offsetY * dpr);
        for (float &a : moved.alpha)
            a *= float(layer.opacity);
        return moved;
    };

    const Plane first = layerOf(shape, style.first);
    // The second shadow is cast by the shape together with the first shadow.
    Plane composite = shape;
    // Source-over on alpha alone: a shape pixel of 0.5 with a first shadow of 0.2 gives 0.6.
    for (std::size_t i = 0; i < composite.alpha.size(); ++i)
        composite.alpha[i] = shape.alpha[i] + first.alpha[i] * (1 - shape.alpha[i]);
    const Plane second = layerOf(composite, style.second);

    QImage out(pixels, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < pixels.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // The first shadow is drawn over the second.
            const float a = first.at(x, y) + second.at(x, y) * (1 - first.at(x, y));
            // Black has zero colour channels whatever its alpha, so the value is already valid
            // premultiplied. The single rounding to 8 bits happens here.
            line[x] = qRgba(0, 0, 0, std::clamp(int(std::lround(a * 255)), 0, 255));
        }
    }
    out.setDevicePixelRatio(dpr);
    return out;
}

} // namespace

void paintShadow(QPainter &painter, const QRectF &shape, double cornerRadius,
                 const ShadowStyle &style)
{
    if (style.isNone() || shape.isEmpty())
        return;
    // The bitmap is rendered at the target's own pixel density; a painter without a device gets a
    // ratio of 1.
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The key must hold every input that changes the bitmap; a new parameter left out here would
    // bring back stale shadows. The position is left out on purpose, so equal shapes share one
    // pixmap wherever they are drawn.
    const QString key = QStringLiteral("sayvelo-shadow:%1x%2:%3:%4,%5,%6:%7,%8,%9:%10")
                            .arg(shape.width())
                            .arg(shape.height())
                            .arg(cornerRadius)
                            .arg(style.first.opacity)
                            .arg(style.first.radius)
                            .arg(style.first.offsetY)
                            .arg(style.second.opacity)
                            .arg(style.second.radius)
                            .arg(style.second.offsetY)
                            .arg(dpr);
    QPixmap pixmap;
    QPointF origin;
    const QMarginsF extent = style.extent();
    // Same formula as in renderShadow, needed here because a cache hit skips that call. The two
    // must be changed together, or cached shadows would be drawn offset from fresh ones.
    origin = QPointF(-extent.left(), -extent.top()) - QPointF(1 / dpr, 1 / dpr);
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QPixmap::fromImage(renderShadow(shape.size(), cornerRadius, style, dpr, origin));
        // The local pixmap is drawn below even if the cache declines to keep it.
        QPixmapCache::insert(key, pixmap);
    }
    painter.drawPixmap(shape.topLeft() + origin, pixmap);
}

} // namespace sayvelo
