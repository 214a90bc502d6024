// Painting the dictation panel's audio displays: the ribbon, the glowing wave line, the bars.
#pragma once

#include <Overlays/AudioVisualGeometry.hpp>

#include <QRectF>

class QImage;

#include <span>

class QPainter;

namespace sayvelo {

/// The translucent blue ribbon along the curve, its thickness from `ribbonEnergy`, fading out
/// towards both sides; nothing when there is no room or no voice. Main thread only.
void paintAudioWave(QPainter &painter, const QRectF &canvas, std::span<const float> values,
                    AudioMode mode, double phase, const RibbonCurve &curve);

/// The thin wave line, 30 pixels in from each side: a soft light glow under a blue gradient
/// stroke. Main thread only.
void paintGlowingWave(QPainter &painter, const QRectF &canvas, double phase, double amplitude,
                      double wavelengths);

/// The same ribbon, rasterised straight into `canvas` (ARGB32 premultiplied at its device pixel
/// ratio, `rect` in its logical pixels) at `opacity`: what `paintAudioWave` paints there, to
/// within a level or two of alpha along the edges, in a small fraction of its time. Main
/// thread only.
void rasterAudioWave(QImage &canvas, const QRectF &rect, std::span<const float> values,
                     AudioMode mode, double phase, const RibbonCurve &curve, double opacity);

/// The same wave line, rasterised straight into `canvas` like `rasterAudioWave`, covering the
/// exact area of each stroke: where QPainter's stroke outline overlaps itself, at the crests of
/// the line, it counts the overlap twice and paints a few pixels a little more opaque. Main
/// thread only.
void rasterGlowingWave(QImage &canvas, const QRectF &rect, double phase, double amplitude,
                       double wavelengths);

/// The 72-bar meter over the middle 70 % of the canvas, at 55 % opacity. Main thread only.
void paintAudioBars(QPainter &painter, const QRectF &canvas, std::span<const float> values,
                    AudioMode mode, double phase, int rmsReach);

} // namespace sayvelo
