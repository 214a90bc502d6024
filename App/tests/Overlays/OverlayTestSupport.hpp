// The application object and screenshot folder the overlay window tests share.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <filesystem>

namespace sayvelo::test {

/// The one QApplication of the test program, made on first use.
inline QApplication &overlayApplication()
{
    static int argc = 1;
    static char name[] = "OverlayTests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        auto *made = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *app;
}

/// A fixture whose widgets may be members: the application exists before they are made.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest() { overlayApplication(); }
};

/// Writes what `widget` shows to build/screenshots/app/<name>.png.
inline void saveScreenshot(QWidget &widget, const char *name)
{
    const std::filesystem::path folder = SAYVELO_APP_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    widget.grab().save(QString::fromStdString((folder / (std::string(name) + ".png")).string()));
}

} // namespace sayvelo::test
