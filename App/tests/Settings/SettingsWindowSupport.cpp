// One QApplication per settings window test process, with a manual animation clock.
#include "SettingsWindowSupport.hpp"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace sayvelo::test {

namespace {
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "AppSettingsWindowsTests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        AnimationClock::setSharedForTesting(&settingsAnimationClock());
    }
    void TearDown() override { AnimationClock::setSharedForTesting(nullptr); }

private:
    QApplication *m_app = nullptr;
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

ManualAnimationClock &settingsAnimationClock()
{
    static auto *clock = new ManualAnimationClock; // lives for the process
    return *clock;
}

void saveSettingsScreenshot(QWidget &widget, const QString &name)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QDir().mkpath(QStringLiteral(SAYVELO_APP_SCREENSHOT_DIR));
    const QString path = QStringLiteral(SAYVELO_APP_SCREENSHOT_DIR "/") + name + ".png";
    EXPECT_TRUE(widget.grab().save(path)) << path.toStdString();
}

} // namespace sayvelo::test
