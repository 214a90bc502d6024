// The one QApplication of a window test program, its animation clock, and screenshots.
#include "WindowTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace sayvelo::test {

namespace {

// Holds the application object and clock that window tests share, and turns widgets or images into
// PNG files. Each saving function gets its path here, which also settles layouts and creates the
// folder, so the path must be fetched before the widget is drawn.
QString screenshotPath(const QString &name)
{
    // Layouts settle over a few rounds of posted events (a layout can post another).
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QDir().mkpath(QStringLiteral(SAYVELO_APP_SCREENSHOT_DIR));
    return QStringLiteral(SAYVELO_APP_SCREENSHOT_DIR "/") + name + QStringLiteral(".png");
}

} // namespace

QApplication &qtTestApplication()
{
    // QApplication keeps a reference to `argc` and uses `argv` for its whole life, so these must
    // be static rather than local to the call.
    static int argc = 1;
    static char name[] = "SayveloWindowTests";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        auto *made = new QApplication(argc, argv); // lives for the process
        QApplication::setQuitOnLastWindowClosed(false);
        return made;
    }();
    return *app;
}

ManualAnimationClock &testAnimationClock()
{
    static auto *clock = new ManualAnimationClock; // lives for the process
    return *clock;
}

void activate(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, kWindowWaitMs));
}

void saveScreenshot(QWidget &widget, const QString &name)
{
    const QString path = screenshotPath(name);
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

void saveScreenshotOnPaper(QWidget &widget, const QString &name)
{
    const QString path = screenshotPath(name);
    QPixmap shot(widget.size());
    // A new pixmap has undefined content. Filling it first lets the paper colour show wherever the
    // widget paints nothing.
    shot.fill(SayveloColor::paper.color());
    widget.render(&shot);
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

QImage shownPixels(QWidget &window)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QCoreApplication::processEvents();
    // Repaint requests go out after layouts and other events, which may have caused them; the
    // screen is read only then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QScreen *screen = window.screen();
    // A window without a screen gives a null image.
    return screen ? screen->grabWindow(window.winId()).toImage() : QImage();
}

void saveImage(const QImage &image, const QString &name)
{
    const QString path = screenshotPath(name);
    EXPECT_TRUE(image.save(path)) << path.toStdString();
}

} // namespace sayvelo::test
