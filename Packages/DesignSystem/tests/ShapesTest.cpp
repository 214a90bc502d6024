// Continuous rounded rectangles, capsules and the shadow painter.
#include <DesignSystem/Radii.hpp>
#include <DesignSystem/ShadowPainter.hpp>
#include <DesignSystem/Shapes.hpp>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(Shapes, ContinuousCornersCutTheCornerAndKeepTheEdges)
{
    const QRectF rect(0, 0, 200, 100);
    const QPainterPath path = continuousRoundedRect(rect, 14);
    EXPECT_FALSE(path.contains(QPointF(1, 1)));
    EXPECT_FALSE(path.contains(QPointF(199, 99)));
    EXPECT_TRUE(path.contains(QPointF(100, 50)));
    // Edges stay straight between the smoothed corners.
    EXPECT_TRUE(path.contains(QPointF(100, 0.5)));
    EXPECT_TRUE(path.contains(QPointF(0.5, 50)));
    EXPECT_TRUE(path.boundingRect().adjusted(-0.01, -0.01, 0.01, 0.01).contains(rect));
    // The smoothed corner starts bending before a circular one would.
    QPainterPath circular;
    circular.addRoundedRect(rect, 14, 14);
    EXPECT_TRUE(circular.contains(QPointF(12.6, 0.17)));
    EXPECT_FALSE(path.contains(QPointF(12.6, 0.17)));
}

TEST(Shapes, RadiusZeroIsSquareAndHugeRadiiClampToACapsule)
{
    const QRectF rect(0, 0, 100, 28);
    EXPECT_TRUE(continuousRoundedRect(rect, 0).contains(QPointF(0.2, 0.2)));
    EXPECT_DOUBLE_EQ(clampedRadius(rect, Radii::capsule), 14);
    EXPECT_DOUBLE_EQ(clampedRadius(rect, -3), 0);
    for (const QPainterPath &capsule :
         {capsulePath(rect), continuousRoundedRect(rect, Radii::capsule)}) {
        EXPECT_TRUE(capsule.contains(QPointF(14, 14)));
        EXPECT_TRUE(capsule.contains(QPointF(86, 14)));
        EXPECT_FALSE(capsule.contains(QPointF(2, 2)));
        EXPECT_FALSE(capsule.contains(QPointF(98, 26)));
    }
}

// The shadow is drawn from a blurred mask: below the shape, hardly above, and darker for the
// hover shadow than for the resting one.
TEST(ShadowPainter, FallsBelowTheShapeAndScalesWithTheStyle)
{
    auto darknessBelow = [](const ShadowStyle &style, int dy) {
        QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        paintShadow(painter, QRectF(50, 30, 100, 40), 14, style);
        painter.end();
        return 255 - qRed(image.pixel(100, 70 + dy));
    };
    EXPECT_GT(darknessBelow(shadowCard(), 1), 0);
    EXPECT_GT(darknessBelow(shadowCardHover(), 6), darknessBelow(shadowCard(), 6));
    EXPECT_EQ(darknessBelow(shadowNone(), 1), 0);

    QImage image(200, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintShadow(painter, QRectF(50, 30, 100, 40), 14, shadowCard());
    painter.end();
    EXPECT_EQ(qRed(image.pixel(100, 26)), 255) << "no shadow a few pixels above the top edge";
    EXPECT_EQ(qRed(image.pixel(40, 50)), 255) << "none far to the side";
}

} // namespace
} // namespace sayvelo
