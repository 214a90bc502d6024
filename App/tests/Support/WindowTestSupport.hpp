// The one QApplication of a window test program, its animation clock, and screenshots.
#pragma once

#include <DesignSystem/AnimationClock.hpp>

#include <QString>

#include <gtest/gtest.h>

class QApplication;
class QImage;
class QWidget;

namespace sayvelo::test {

/// The program's QApplication, made on first use; closing its last window does not quit it.
QApplication &qtTestApplication();

/// How long the window system may take to show or activate a window on a loaded machine; waits
/// end as soon as it has.
inline constexpr int kWindowWaitMs = 20000;

/// A fixture whose widgets may be members: the application exists before they are made.
class QtApplicationTest : public ::testing::Test {
protected:
    QtApplicationTest() { qtTestApplication(); }
};

/// The manual clock every animation of the program runs on once installed (programs linking
/// SayveloAppTestManualAnimations install it before their first test).
ManualAnimationClock &testAnimationClock();

/// Shows `window` and makes it the active window, so focus, Tab and shortcuts work offscreen.
void activate(QWidget &window);

/// Lays out pending layouts and writes what `widget` shows to the screenshot folder as
/// `<name>.png`; a failed write fails the test.
void saveScreenshot(QWidget &widget, const QString &name);

/// The same on the paper colour, as the main window's detail pane shows a transparent page.
void saveScreenshotOnPaper(QWidget &widget, const QString &name);

/// The pixels the window system holds for top-level `window` now, as the user sees them: what
/// was painted and never repainted stays in them (a grab paints the widgets afresh instead).
/// Processes pending paints first.
QImage shownPixels(QWidget &window);

/// Writes `image` to the screenshot folder as `<name>.png`; a failed write fails the test.
void saveImage(const QImage &image, const QString &name);

} // namespace sayvelo::test
