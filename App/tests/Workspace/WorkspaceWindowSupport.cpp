// One QApplication per window test process, with a manual animation clock.
#include "WorkspaceWindowSupport.hpp"

#include <DesignSystem/AnimationClock.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

namespace sayvelo::test {

namespace {
// Creates the QApplication before the first test, puts a manual clock in place of the shared
// animation clock, and saves widgets as images. The environment registers itself during static
// initialisation, so no test has to set it up, and GoogleTest owns it from then on.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // QApplication keeps references to argc and argv, so they are static to outlive this call.
        static int argc = 1;
        static char name[] = "AppWorkspaceWindowsTests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        AnimationClock::setSharedForTesting(&m_clock);
    }
    // Clears the shared pointer before m_clock is destroyed along with this environment.
    void TearDown() override { AnimationClock::setSharedForTesting(nullptr); }

private:
    QApplication *m_app = nullptr;
    ManualAnimationClock m_clock;
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);
} // namespace

void saveScreenshot(QWidget &widget, const QString &name)
{
    // Only layout requests are delivered, so geometry is brought up to date while other posted
    // events stay queued.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QDir().mkpath(QStringLiteral(SAYVELO_APP_SCREENSHOT_DIR));
    const QString path = QStringLiteral(SAYVELO_APP_SCREENSHOT_DIR "/") + name + ".png";
    // As the main window's detail pane shows it: on the paper colour.
    QPixmap shot(widget.size());
    // A new pixmap has undefined contents, so it is filled before the widget is drawn over it.
    shot.fill(SayveloColor::paper.color());
    widget.render(&shot);
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
}

} // namespace sayvelo::test
