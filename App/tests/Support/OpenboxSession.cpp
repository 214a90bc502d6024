// Starting and stopping openbox, and what the placement tests check under it.
#include "OpenboxSession.hpp"

#include "WindowTestSupport.hpp"
#include "X11TestDriver.hpp"

#include <App/WindowPlacement.hpp>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace sayvelo::test {

// Runs openbox for a suite of placement tests and puts the X server back afterwards. The
// constructor records the root window's properties before starting the process, and the destructor
// stops the process before deleting the properties added since. One session is shared by the
// suite, and each test first asserts that a window manager is present.
OpenboxSession::OpenboxSession(int timeoutMs) : m_timeoutMs(timeoutMs)
{
    X11TestDriver probe;
    if (!probe.isOpen() || probe.windowManagerRunning()) {
        // `m_openbox` stays null here, which tells the destructor that there is nothing to stop or
        // tidy up.
        return;
    }
    m_rootProperties = probe.rootProperties();
    m_openbox = std::make_unique<QProcess>();
    m_openbox->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    m_openbox->waitForStarted(timeoutMs);
    probe.waitForManagingWindowManager(timeoutMs);
}

OpenboxSession::~OpenboxSession()
{
    if (!m_openbox) {
        return;
    }
    m_openbox->terminate();
    // Asks politely first and kills only after the timeout, so the wait is bounded at both steps.
    if (!m_openbox->waitForFinished(m_timeoutMs)) {
        m_openbox->kill();
        m_openbox->waitForFinished(m_timeoutMs);
    }
    m_openbox.reset();
    X11TestDriver().deleteRootPropertiesExcept(m_rootProperties);
}

bool OpenboxSession::isRunning() const
{
    X11TestDriver probe;
    return probe.isOpen() && probe.windowManagerRunning();
}

void OpenboxTest::SetUpTestSuite()
{
    s_openbox = new OpenboxSession(kWindowWaitMs);
}

void OpenboxTest::TearDownTestSuite()
{
    delete s_openbox;
    s_openbox = nullptr;
}

void OpenboxTest::SetUp()
{
    ASSERT_TRUE(s_openbox && s_openbox->isRunning()) << "openbox did not start";
}

bool OpenboxTest::framed(QWidget &window)
{
    // A frame size equal to the window's own size means no decoration has been added yet.
    return QTest::qWaitFor(
        [&] { return isPlaced(window) && window.frameGeometry().size() != window.size(); },
        kWindowWaitMs);
}

void OpenboxTest::expectCentredOver(const QRect &frame, const QRect &over, int slackY,
                                    const std::string &what)
{
    const auto shown = [&] {
        const auto text = [](const QRect &r) {
            return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                   std::to_string(r.width()) + "x" + std::to_string(r.height());
        };
        return what + ": " + text(frame) + " over " + text(over);
    };
    EXPECT_LE(std::abs(frame.center().x() - over.center().x()), 1) << shown();
    // With `slackY` 10 the centres may differ by up to 11 pixels vertically, but still by only 1
    // horizontally.
    EXPECT_LE(std::abs(frame.center().y() - over.center().y()), 1 + slackY) << shown();
    EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(frame))
        << shown() << " leaves the screen";
}

void OpenboxTest::saveDesktop(const QString &name)
{
    QCoreApplication::processEvents();
    saveImage(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), name);
}

} // namespace sayvelo::test
