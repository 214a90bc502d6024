// The one QApplication of the window tests, a manual animation clock and screenshots.
#pragma once

#include <DesignSystem/AnimationClock.hpp>

#include <QString>

class QWidget;

namespace sayvelo::test {

/// The manual clock every animation of the test process runs on.
ManualAnimationClock &animationClock();

/// Shows `window` and makes it the active window, so focus, Tab and shortcuts work offscreen.
void activate(QWidget &window);

/// Lays out pending layouts and saves `widget` as `<name>.png` in the screenshot folder.
void saveScreenshot(QWidget &widget, const QString &name);

} // namespace sayvelo::test
