// The QApplication of the settings window tests, their animation clock and screenshots.
#pragma once

#include <DesignSystem/AnimationClock.hpp>

#include <QString>

class QWidget;

namespace sayvelo::test {

/// The animation clock every widget of the process uses; it moves only when advanced.
ManualAnimationClock &settingsAnimationClock();
/// Writes `widget` to the screenshot folder as `<name>.png`.
void saveSettingsScreenshot(QWidget &widget, const QString &name);

} // namespace sayvelo::test
