// Shared set-up of the widget tests: one QApplication, a manual animation clock, screenshots.
#pragma once

#include <DesignSystem/AnimationClock.hpp>

#include <QColor>
#include <QImage>
#include <QString>

class QWidget;

namespace sayvelo::test {

/// The manual clock every component animation in the test process runs on.
ManualAnimationClock &animationClock();

/// Lays `widget` out at `size` (its size hint when empty) and renders it over the paper
/// background into an image.
QImage renderOnPaper(QWidget &widget, QSize size = {});

/// Writes `image` as `<name>.png` into the screenshot folder of the build.
void saveScreenshot(const QImage &image, const QString &name);

/// Renders `widget` over paper and saves it as a screenshot; returns the image.
QImage shoot(QWidget &widget, const QString &name, QSize size = {});

/// Tells `widget` the pointer entered it (`true`) or left it (`false`).
void hover(QWidget &widget, bool inside = true);

/// Shows `window` and makes it the active window, so focus and Tab work offscreen.
void activate(QWidget &window);

/// Whether two colours differ by at most `tolerance` in every channel.
bool near(const QColor &a, const QColor &b, int tolerance = 2);

/// `top` composited over the opaque `bottom` (source-over).
QColor over(const QColor &top, const QColor &bottom);

} // namespace sayvelo::test
