// The panel's cached painting against plain QPainter painting, and what a frame repaints.
#include "WindowTestSupport.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <Overlays/AudioVisualGeometry.hpp>
#include <Overlays/CoverageMask.hpp>
#include <Overlays/DictationOverlayView.hpp>

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

const std::vector<float> kSpeech{-30, -22, -14, -10, -12, -9, -11, -16, -13, -10, -12, -14};

// A phase of the panel, part-way through the change from the idle look to it (past 0.35 s the
// change is over), and whether its title moves from frame to frame.
struct PanelCase {
    const char *name;
    DictationState state;
    std::vector<float> rms;
    double intoChange = 1;
    bool titleMoves = false;
};

struct Difference {
    int largest = 0; // the largest difference of one channel, 0 to 255
    int pixels = 0;  // pixels with any channel off by more than 2
};

Difference compare(const QImage &a, const QImage &b)
{
    Difference d;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(x.size(), y.size());
    for (int row = 0; row < std::min(x.height(), y.height()); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < std::min(x.width(), y.width()); ++col) {
            int worst = 0;
            for (int shift : {0, 8, 16, 24}) {
                worst = std::max(
                    worst, std::abs(int((p[col] >> shift) & 0xff) - int((q[col] >> shift) & 0xff)));
            }
            d.largest = std::max(d.largest, worst);
            d.pixels += worst > 2 ? 1 : 0;
        }
    }
    return d;
}

// Antialiased edges differ by a level or two at most, except at the crests of the wave line:
// there QPainter's stroke outline overlaps itself and its rasteriser counts the overlap twice,
// making a few pixels per crest up to 20 % more opaque than the pen's area (the cached painting
// covers that area exactly). A layer missing, moved or recoloured changes hundreds of pixels.
void expectSameLook(const Difference &d, const std::string &where, double ratio = 1)
{
    EXPECT_LE(d.largest, 48) << where;
    EXPECT_LE(d.pixels, 48 * ratio * ratio) << where;
}

QImage paint(DictationOverlayView &view, double ratio = 1)
{
    QImage image((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

class DictationOverlayPainting : public test::QtApplicationTest {
protected:
    ManualAnimationClock clock;
};

// The wave and ribbon are rasterised by the view itself rather than stroked by QPainter: the
// panel must look the same either way, in every phase and part-way through a change of look.
TEST_F(DictationOverlayPainting, CachedPaintingLooksLikePlainPaintingInEveryPhase)
{
    const PanelCase cases[] = {
        {"idle", DictationState::idle(), {}},
        {"warmingUp", DictationState::warmingUp(), {}},
        {"recording", DictationState::recording(), kSpeech},
        {"recording, loud", DictationState::recording(), {0, 0, 0, 0, 0}},
        // Digital silence: the level of a frame of zeros.
        {"recording, silent",
         DictationState::recording(),
         {-std::numeric_limits<float>::infinity()}},
        {"recording, fading in", DictationState::recording(), kSpeech, 0.15},
        {"transcribing", DictationState::transcribing(), {-40}},
        {"pasting", DictationState::pasting(), {}},
        {"error", DictationState::error("No microphone found."), {}},
    };
    for (const auto &c : cases) {
        for (double t : {1.3, 7.77}) {
            ManualAnimationClock caseClock;
            DictationOverlayView view(nullptr, &caseClock);
            view.resize(540, 82);
            caseClock.advance(t);
            view.setState(c.state);
            view.setRms(c.rms);
            caseClock.advance(c.intoChange);
            const QImage cached = paint(view);
            view.setCachedPaintingForTesting(false);
            const QImage plain = paint(view);
            const Difference d = compare(cached, plain);
            const std::string where = std::string(c.name) + " at " + std::to_string(t);
            expectSameLook(d, where);
        }
    }
}

TEST_F(DictationOverlayPainting, CachedPaintingFollowsPixelRatioAndSize)
{
    DictationOverlayView view(nullptr, &clock);
    view.setState(DictationState::recording());
    view.setRms(kSpeech);
    view.freezeTimeForTesting(2.1);
    for (const QSize size : {QSize(540, 82), QSize(380, 82), QSize(540, 82)}) {
        view.resize(size);
        for (double ratio : {1.0, 2.0}) {
            // The widget's ratio is the screen's: paint at the test's ratio on both sides.
            const QImage cached = paint(view, ratio);
            view.setCachedPaintingForTesting(false);
            const QImage plain = paint(view, ratio);
            view.setCachedPaintingForTesting(true);
            expectSameLook(compare(cached, plain),
                           std::to_string(size.width()) + " at " + std::to_string(ratio), ratio);
        }
    }
}

// Whatever changes from one frame to the next lies in the region the frame timer repaints;
// the static rest of the panel (its corners, a steady title) is left alone.
TEST_F(DictationOverlayPainting, AFrameRepaintsEverythingThatMovedAndLeavesTheRest)
{
    const PanelCase cases[] = {
        {"recording", DictationState::recording(), kSpeech},
        {"transcribing", DictationState::transcribing(), {-40}},
        {"warmingUp", DictationState::warmingUp(), {}, 1, true},
        {"error", DictationState::error("No microphone found."), {}},
        {"pasting", DictationState::pasting(), {}},
    };
    for (const auto &c : cases) {
        ManualAnimationClock caseClock;
        DictationOverlayView view(nullptr, &caseClock);
        view.resize(540, 82);
        view.setState(c.state);
        view.setRms(c.rms);
        caseClock.advance(1);
        paint(view);
        // Frames a second apart: the mascot takes many steps, each capped, between them.
        for (int frame = 0; frame < 40; ++frame) {
            const QImage before = paint(view);
            const QRegion region = view.animatedRegion();
            caseClock.advance(frame % 4 == 0 ? 1.0 : 1.0 / 60);
            const QImage after = paint(view);
            for (int y = 0; y < after.height(); ++y) {
                for (int x = 0; x < after.width(); ++x) {
                    if (before.pixel(x, y) != after.pixel(x, y)) {
                        ASSERT_TRUE(region.contains(QPoint(x, y)))
                            << c.name << ": " << x << "," << y << " changed outside the region";
                    }
                }
            }
        }
        const QRegion region = view.animatedRegion();
        EXPECT_FALSE(region.contains(QPoint(2, 2))) << c.name;
        EXPECT_FALSE(region.contains(QPoint(537, 79))) << c.name;
        EXPECT_TRUE(region.contains(QPoint(270, 55))) << c.name << ": the middle of the wave";
        EXPECT_EQ(region.contains(QPoint(270, 21)), c.titleMoves) << c.name << ": the title";
    }
}

TEST_F(DictationOverlayPainting, AChangeOfLookRepaintsTheWholePanel)
{
    DictationOverlayView view(nullptr, &clock);
    view.resize(540, 82);
    paint(view);
    view.setState(DictationState::recording());
    clock.advance(0.1);
    EXPECT_EQ(view.animatedRegion(), QRegion(view.rect()));
    clock.advance(0.3);
    paint(view);
    EXPECT_NE(view.animatedRegion(), QRegion(view.rect()));
}

QImage filled(const std::function<void(QPainter &)> &draw, QSize size = {60, 40})
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(40, 90, 160, 200));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    return image;
}

// The mask's coverage is the covered area of each pixel, as QPainter's antialiasing computes
// it, over a partly transparent background.
TEST(CoverageMask, CoversWhatQPainterCovers)
{
    test::qtTestApplication();
    const QRgb colour = qPremultiply(qRgba(220, 240, 255, 180));
    const std::vector<std::vector<QPointF>> shapes = {
        {{10.3, 5.6}, {47.8, 5.6}, {47.8, 30.2}, {10.3, 30.2}},
        {{5.5, 35.1}, {30.2, 2.7}, {55.9, 33.3}},
        // Wound the other way, and reaching past the image on every side.
        {{-10, -10}, {-10, 50}, {70, 50}, {70, -10}},
        {{2, 20}, {58, 17.5}, {58, 21.25}, {2, 23.75}},
    };
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const auto &shape = shapes[i];
        const QImage reference = filled([&](QPainter &painter) {
            painter.fillPath(
                [&] {
                    QPainterPath path;
                    path.addPolygon(QPolygonF(shape.begin(), shape.end()));
                    path.closeSubpath();
                    path.setFillRule(Qt::WindingFill);
                    return path;
                }(),
                QColor::fromRgba(qUnpremultiply(colour)));
        });
        QImage mine = filled([](QPainter &) {});
        CoverageMask mask;
        mask.fill(shape, mine.rect());
        mask.blendColour(mine, colour);
        const Difference d = compare(mine, reference);
        EXPECT_LE(d.largest, 2) << "shape " << i;
    }
}

// An outline with a coordinate that is not finite draws nothing; one reaching far past the image
// covers what of the image it encloses.
TEST(CoverageMask, OutlinesOffTheChartsAreSafe)
{
    test::qtTestApplication();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const QImage background = filled([](QPainter &) {});
    struct Case {
        const char *name;
        std::vector<QPointF> outline;
        bool paintsAll;
    };
    const Case cases[] = {
        {"not a number", {{10, 10}, {nan, 20}, {30, 30}}, false},
        {"infinite", {{10, 10}, {inf, 20}, {30, 30}}, false},
        {"far beyond the image",
         {{-1e300, -1e300}, {1e300, -1e300}, {1e300, 1e300}, {-1e300, 1e300}},
         true},
        {"a line", {{10, 10}, {20, 20}}, false},
    };
    for (const auto &c : cases) {
        QImage image = background;
        CoverageMask mask;
        mask.fill(c.outline, image.rect());
        mask.blendColour(image, 0xffffffff);
        if (c.paintsAll) {
            QImage white(image.size(), image.format());
            white.fill(Qt::white);
            EXPECT_EQ(image, white) << c.name;
        } else {
            EXPECT_EQ(image, background) << c.name;
        }
    }
}

// The area a round-capped pen covers in each pixel, counted on a 16 × 16 grid per pixel from an
// aliased stroke of the pen at 16 times the size, over `area` of the image.
QImage exactCoverage(const QPainterPath &centre, double width, const QRect &area)
{
    constexpr int kGrid = 16;
    QImage fine(area.size() * kGrid, QImage::Format_ARGB32_Premultiplied);
    fine.fill(Qt::transparent);
    {
        QPainter painter(&fine);
        painter.scale(kGrid, kGrid);
        painter.translate(-area.topLeft());
        painter.strokePath(centre,
                           QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    QImage coverage(area.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            int inside = 0;
            for (int j = 0; j < kGrid; ++j) {
                const auto *row = reinterpret_cast<const QRgb *>(fine.constScanLine(y * kGrid + j));
                for (int i = 0; i < kGrid; ++i) {
                    inside += qAlpha(row[x * kGrid + i]) > 127 ? 1 : 0;
                }
            }
            const int alpha = std::min(255, (inside * 255 + 128) / (kGrid * kGrid));
            coverage.setPixel(x, y, qRgba(alpha, alpha, alpha, alpha));
        }
    }
    return coverage;
}

// The panel's wave line at its largest amplitude, against the exact area of a round-capped pen
// (QPainter's antialiased stroke adds up the layers where its outline overlaps itself, at the
// crests, and so is no reference there).
TEST(CoverageMask, StrokesCoverTheAreaOfARoundCappedPen)
{
    test::qtTestApplication();
    std::vector<QPointF> line;
    for (const OverlayPoint &p : wavePoints({0, 41, 540, 28}, 0.3, 7, 3, 30)) {
        line.emplace_back(p.x, p.y);
    }
    QPainterPath centre;
    centre.addPolygon(QPolygonF(line.begin(), line.end()));
    // The start cap, the first crest and trough, and the end cap.
    for (const QRect area : {QRect(20, 38, 100, 34), QRect(440, 38, 90, 34)}) {
        for (double width : {1.6, 3.5, 8.5}) {
            QImage mine(540, 82, QImage::Format_ARGB32_Premultiplied);
            mine.fill(Qt::transparent);
            CoverageMask mask;
            mask.fill(roundCappedStroke(line, width / 2), mine.rect());
            mask.blendColour(mine, 0xffffffff);
            // The grid itself counts an edge pixel to within a few levels.
            EXPECT_LE(compare(mine.copy(area), exactCoverage(centre, width, area)).largest, 8)
                << width << " at " << area.x();
        }
    }
    EXPECT_TRUE(roundCappedStroke(std::vector<QPointF>{{1, 1}}, 3).isEmpty());
}

} // namespace
} // namespace sayvelo
