// A real window manager on the test's X server, for tests of where windows open.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QProcess;
class QRect;
class QString;
class QWidget;

namespace sayvelo::test {

/// Openbox on the X server of $DISPLAY while the object lives. Start it before the
/// application's first window, as a desktop session would: Qt reads what the window manager
/// supports once, when it connects. A window manager already running is used and left alone.
/// At its end openbox stops and what it left on the root window goes, since later tests on
/// this server expect a desktop without a window manager. Main thread of the test only.
class OpenboxSession {
public:
    /// Waits (in real time, up to `timeoutMs`) until openbox manages windows.
    explicit OpenboxSession(int timeoutMs);
    ~OpenboxSession();
    OpenboxSession(const OpenboxSession &) = delete;
    OpenboxSession &operator=(const OpenboxSession &) = delete;

    /// Whether a window manager manages the server's windows.
    bool isRunning() const;

private:
    int m_timeoutMs;
    std::unique_ptr<QProcess> m_openbox;
    std::vector<unsigned long> m_rootProperties;
};

/// A fixture whose suite runs with openbox on the test's X server, started before any test
/// makes the application object.
class OpenboxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    /// Waits (in real time) until top-level `window` is on screen in the window manager's frame.
    static bool framed(QWidget &window);
    /// `frame` stands over the middle of `over` (within a pixel, and `slackY` more up or down)
    /// and on the screen's free area.
    static void expectCentredOver(const QRect &frame, const QRect &over, int slackY,
                                  const std::string &what);
    /// Writes the whole screen, as the user sees it, to the screenshot folder.
    static void saveDesktop(const QString &name);

private:
    static inline OpenboxSession *s_openbox = nullptr;
};

} // namespace sayvelo::test
