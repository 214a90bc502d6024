// The one QApplication of the workspace window tests, and screenshots.
#pragma once

#include <QString>

class QWidget;

namespace sayvelo::test {

/// Lays out pending layouts and saves `widget` as `<name>.png` in the screenshot folder.
void saveScreenshot(QWidget &widget, const QString &name);

} // namespace sayvelo::test
