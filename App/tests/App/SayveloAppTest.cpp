// The application object under the test X server: start-up, alerts, activation, windows, tray.
#include "ApplicationFolders.hpp"
#include "WindowTestSupport.hpp"

#include <App/AppDelegate.hpp>
#include <App/MainWindow.hpp>
#include <App/SayveloApp.hpp>
#include <App/TrayItem.hpp>

#include <App/AppEnvironment.hpp>
#include <DesignSystem/PillButton.hpp>
#include <Dictation/DictationCoordinator.hpp>
#include <Main/MainScreens.hpp>
#include <Permissions/PermissionsCoordinator.hpp>
#include <Settings/IntegrationsPageModel.hpp>
#include <Settings/SettingsRootView.hpp>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sayvelo {
namespace {

// Runs a real SayveloApp inside the test process and checks what it logs, shows and answers. The
// app and the test share one thread, so a test starts something and then keeps the Qt event loop
// turning with QTest::qWaitFor until the result appears or time runs out. Socket tests therefore
// put the client on a second thread, or use a non-blocking descriptor, while this thread serves.
// Where a LogCapture is used it is declared before the app, so it sees the whole start-up and
// outlives the app.
class SayveloAppTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the private folders exist before the Qt
    // application is requested, and both are in place before a test body creates its SayveloApp.
    SayveloAppTest() { test::qtTestApplication(); }
    std::filesystem::path runtime() const { return folders.runtime(); }

    // GoogleTest builds a new fixture object for each test, so no test sees the files or the
    // socket of another.
    test::ApplicationFolders folders;
};

// Keeps the messages that begin with "startup." in the order they were logged. Calling rfind with
// position 0 tests the prefix only: "startup.done" is kept, while a message with that text further
// in is dropped.
std::vector<std::string> startupLines(const LogCapture &capture)
{
    std::vector<std::string> lines;
    for (const auto &line : capture.lines()) {
        if (line.message.rfind("startup.", 0) == 0) {
            lines.push_back(line.message);
        }
    }
    return lines;
}

TEST_F(SayveloAppTest, StartupStepsAreLoggedInOrderOnceAlsoWithASecondMainWindow)
{
    LogCapture capture;
    SayveloApp app;
    app.launch(std::nullopt, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    // The launch has already opened one window; this second one must not run the start-up jobs
    // again.
    auto *second = app.openMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second, test::kWindowWaitMs));
    // Leaves the event loop a moment to log a repeated step, which would otherwise come after the
    // comparison and go unnoticed.
    QTest::qWait(50);

    // The whole list is compared, so a missing, repeated or reordered step fails the test, as does
    // an unexpected extra one.
    const std::vector<std::string> expected = {"startup.step job=crashReporting",
                                               "startup.step job=legacyImport",
                                               "startup.step job=dictation",
                                               "startup.step job=semanticIndex",
                                               "startup.step job=cloudBootstrap",
                                               "startup.step job=normalizeIDs",
                                               "startup.step job=autoSyncTriggers",
                                               "startup.step job=accountSession",
                                               "startup.done"};
    EXPECT_EQ(startupLines(capture), expected) << capture.joined();
    EXPECT_EQ(app.mainWindows().size(), 2u);
}

TEST_F(SayveloAppTest, UnwritableDataFolderGivesOneErrorOneAlertAndAMemoryDatabase)
{
    // A regular file under the folder's name makes creating the folder fail for any user, whereas
    // permission bits would not stop root.
    folders.folders().write("data", "a file where the data folder belongs");
    LogCapture capture;
    SayveloApp app;
    app.launch(std::nullopt, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    // With two windows open, the alert could be shown once for each; the checks below want a
    // single one, belonging to the first window.
    app.openMainWindow();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !app.platform().shownAlertsForTesting().empty(); }, 20000));

    EXPECT_TRUE(app.env().isDatabaseInMemory());
    int errors = 0;
    // Counts error and anything more severe, so a critical entry also breaks the expected total of
    // one.
    for (const auto &line : capture.lines()) {
        // The unreachable cloud's registration failure is the cloud client's own report.
        if (line.category != "CloudService") {
            errors += line.level >= spdlog::level::err ? 1 : 0;
        }
    }
    EXPECT_EQ(errors, 1) << capture.joined();
    const auto &alerts = app.platform().shownAlertsForTesting();
    ASSERT_EQ(alerts.size(), 1u);
    // The entry must be non-null before the lines below dereference it, so this check ends the
    // test instead of merely recording a failure.
    ASSERT_TRUE(alerts[0]);
    EXPECT_TRUE(alerts[0]->isVisible());
    EXPECT_EQ(alerts[0]->parentWidget(), app.mainWindows().front());
    EXPECT_TRUE(alerts[0]->text().contains("will be gone when Sayvelo quits"));
    test::saveScreenshot(*alerts[0], "database-alert");
}

TEST_F(SayveloAppTest, EachActivationRaisesThePermissionsTick)
{
    SayveloApp app;
    // The counter is compared with its value after construction, because the app may already have
    // raised it by then.
    const int before = app.env().permissions().tick();
    // Emits the signal by hand, so no real focus change is needed, and without a launch, so the
    // constructor alone must have connected it. Three rounds send six signals but may add only
    // three: from 2 the tick must reach 5, not 8, as going inactive does not count.
    for (int i = 0; i < 3; ++i) {
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    }
    EXPECT_EQ(app.env().permissions().tick(), before + 3);
}

TEST_F(SayveloAppTest, MainWindowOpensAtItsDefaultSizeWithTheCommands)
{
    SayveloApp app;
    app.launch(std::nullopt, {});
    auto *window = app.mainWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::kWindowWaitMs));

    EXPECT_EQ(window->windowTitle(), "Sayvelo");
    EXPECT_EQ(window->size(), QSize(1080, 720));
    // Qt holds a resize to the widget's minimum size, so asking for 400 by 300 shows that the
    // minimum is at least 900 by 600.
    window->resize(400, 300);
    EXPECT_GE(window->width(), 900);
    EXPECT_GE(window->height(), 600);
    // Puts the default size back, so that the screenshot below shows the window as it opens.
    window->resize(1080, 720);

    auto *toggle = window->toggleDictationAction();
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Space));
    // With this context the shortcut works only while its window is active; it is not a
    // system-wide key.
    EXPECT_EQ(toggle->shortcutContext(), Qt::WindowShortcut);
    // The screens load their data once the start-up jobs have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    QTest::qWait(300);
    test::saveScreenshot(*window, "main-window");

    // Closing only hides the window; the tray brings it back.
    window->close();
    EXPECT_FALSE(window->isVisible());
    // Looks the action up by object name, not by its visible text. A trigger calls directly
    // connected slots before it returns, so the next line can check visibility without waiting.
    app.trayItem().menu()->findChild<QAction *>("trayOpenMainWindow")->trigger();
    EXPECT_TRUE(window->isVisible());

    auto *menu = app.trayItem().menu();
    QStringList texts;
    for (auto *action : menu->actions()) {
        // Separators are actions too and would put empty strings in the list, so they are left out
        // and only the entries and their order are compared.
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    EXPECT_EQ(texts, (QStringList{"Toggle Dictation", "Open Sayvelo", "Settings\u2026",
                                  "About Sayvelo", "Quit Sayvelo"}));
    // popup returns at once, where exec would hold this thread until the menu closed.
    menu->popup(QPoint(200, 200));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, test::kWindowWaitMs));
    test::saveScreenshot(*menu, "tray-menu");
    menu->hide();

    app.showAboutPanel();
    // The panel is searched for below the main window, so this also checks which window owns it.
    // Reaching this line at all shows that the call above does not block until the panel is
    // dismissed.
    auto *about = window->findChild<QMessageBox *>("aboutPanel");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), "Sayvelo");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about, test::kWindowWaitMs));
    test::saveScreenshot(*about, "about-panel");
}

// Launches with `socket` and returns once the start-up jobs have run: a request is answered from
// this thread, which the start-up keeps busy for seconds on a loaded machine, longer than a
// sender waits for its answer.
void launchAndSettle(SayveloApp &app, const std::filesystem::path &socket)
{
    app.launch(socket, {});
    // A fatal assertion leaves only the function it stands in, which must return void: after a
    // time-out the failure is recorded, but the calling test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 60000));
}

// The later launch's side runs on a thread of its own: this thread's event loop serves the socket.
SingleInstance::ForwardResult forwardServed(const std::filesystem::path &socket,
                                            const SingleInstance::Request &request)
{
    // The async policy is required: a deferred task would never report ready and would run inside
    // get, on the very thread that has to serve the socket. The arguments are captured by value,
    // so the worker shares nothing with the caller.
    auto result = std::async(std::launch::async, [socket, request] {
        return SingleInstance::forward(socket, request, SingleInstance::sameUserOnly());
    });
    // A wait of zero seconds only polls, and between polls the event loop serves the request. It
    // is EXPECT and not ASSERT because the function returns a value.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000));
    return result.get();
}

// Sends `bytes` as they are, as a sender that skipped the checks would, and returns the answer.
std::string exchangeServed(const std::filesystem::path &socket, std::string bytes)
{
    auto answer = std::async(std::launch::async, [socket, bytes = std::move(bytes)] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socket.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            // A marker that the server would not send, so a failed connection shows up plainly in
            // the comparison and is not taken for an empty answer.
            return std::string("<not connected>");
        }
        // One send may take only part of a large request, such as the one of a million bytes, so
        // the loop goes on from the offset reached.
        for (std::size_t offset = 0; offset < bytes.size();) {
            const auto sent =
                ::send(fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            // The server may refuse and close before it has read everything. MSG_NOSIGNAL turns
            // that into an error return instead of a SIGPIPE that would end the test process; the
            // answer is still read below.
            if (sent <= 0) {
                break;
            }
            offset += std::size_t(sent);
        }
        ::shutdown(fd, SHUT_WR);
        std::string received;
        char buffer[512];
        // An answer can arrive in pieces; reading ends when the server closes its side, or on an
        // error.
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof(buffer), 0)) > 0;) {
            received.append(buffer, std::size_t(got));
        }
        ::close(fd);
        return received;
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        20000));
    return answer.get();
}

// A connection from another user is closed unread; tests cannot switch users, so the server's
// uid comparison refuses this user instead.
TEST_F(SayveloAppTest, RequestFromARefusedPeerIsNotRouted)
{
    LogCapture capture;
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    // The third argument stands in for the uid comparison and turns down every user, this one
    // included.
    app.launch(socket, {}, [](uid_t) { return false; });
    ASSERT_TRUE(std::filesystem::exists(socket));
    // Masks out the owner's bits, so the check fails if group or others hold even one permission
    // on the socket.
    EXPECT_EQ(std::filesystem::status(socket).permissions() &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);

    EXPECT_EQ(forwardServed(socket, {{"sayvelo://billing"}}).status,
              SingleInstance::ForwardResult::Status::NoAnswer);
    // The sender gives up on its own time-out, which may come before the refusal.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return capture.contains("instance.refused reason=peer user not allowed"); }, 20000))
        << capture.joined();
    // Gives a wrongly accepted request time to be routed, since the next check is for something
    // that must not appear.
    QTest::qWait(50);
    EXPECT_FALSE(capture.contains("routeURL")) << capture.joined();
}

TEST_F(SayveloAppTest, ForwardedAddressIsRoutedWithoutItsQuery)
{
    LogCapture capture;
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    launchAndSettle(app, socket);
    EXPECT_EQ(forwardServed(socket, {{"sayvelo://billing?x=1"}}).status,
              SingleInstance::ForwardResult::Status::Delivered);
    // This match alone would also accept a logged address with its query still attached, as it is
    // only a beginning; the check after it rules that out.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return capture.contains("routeURL: billing callback sayvelo://billing"); },
        test::kWindowWaitMs));
    EXPECT_FALSE(capture.contains("?x=1")) << capture.joined();
}

// A sender that skips the checks is told why, and nothing it sent is routed or logged raw.
TEST_F(SayveloAppTest, UnacceptableRequestsAreAnsweredWithTheReasonAndNotRouted)
{
    LogCapture capture;
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    launchAndSettle(app, socket);
    // Seventeen lines is one over the limit of sixteen. At 23 bytes each they come to 391 bytes,
    // far below the size limit, so only the count can be the reason for refusal.
    std::string many;
    for (int i = 0; i < 17; ++i) {
        many += "open sayvelo://billing\n";
    }
    // Each entry breaks one rule. The length 24 keeps the embedded zero byte, which would
    // otherwise end the string: 22 characters, the zero and the newline. The carriage return
    // counts as part of the address, since a line ends at the newline alone. The bytes c2 9b are
    // valid UTF-8 for the control character U+009B, whereas ff can occur nowhere in UTF-8.
    const std::pair<std::string, std::string> cases[] = {
        {"open sayvelo://billing\x1b]0;owned\x07\n", "the address holds a control character"},
        {std::string("open sayvelo://billing\0\n", 24), "the address holds a control character"},
        {"open sayvelo://billing\r\n", "the address holds a control character"},
        {"open sayvelo://billing\xc2\x9b\n", "the address holds a control character"},
        {"open sayvelo://billing\xff\n", "the address is not valid UTF-8"},
        {many, "more than 16 addresses in one request"},
        {"open sayvelo://billing?" + std::string(1'000'000, 'a') + "\n",
         "the request is longer than 65536 bytes"},
        {"reopen\nopen sayvelo://billing\n", "malformed request"},
    };
    for (const auto &[bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        // Compares the full answer, so the reason must match word for word and nothing may follow
        // the newline.
        EXPECT_EQ(exchangeServed(socket, bytes), "refused " + reason + "\n");
    }
    // The server is still there for a proper request, and only that one is routed.
    EXPECT_EQ(forwardServed(socket, {{"sayvelo://billing?ok"}}).status,
              SingleInstance::ForwardResult::Status::Delivered);
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.contains("routeURL: billing callback"); },
                                test::kWindowWaitMs));
    const auto log = capture.joined();
    // The first and last positions are equal only if the text occurs once; the assertion above has
    // already ruled out that it is absent.
    EXPECT_EQ(log.find("routeURL: billing callback"), log.rfind("routeURL: billing callback"))
        << log;
    // Control and invalid bytes from the refused requests, and the readable word that one of them
    // carried, must not turn up in the log in any message.
    for (const char *raw : {"\x1b", "\r", "\xff", "\xc2\x9b", "owned"}) {
        EXPECT_EQ(log.find(raw), std::string::npos) << log;
    }
}

// With no descriptor to spare and no waiting connection of its own to give up for one, the
// listener pauses instead of closing, and serves the request waiting in its backlog once a
// descriptor is free again.
TEST_F(SayveloAppTest, ListenerPausesWhileNoDescriptorIsFreeAndThenServes)
{
    LogCapture capture;
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    launchAndSettle(app, socket);
    // Created before the descriptors run out, as it needs one itself. Being non-blocking, it lets
    // the reading below return at once while the answer is still to come from this same thread.
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(client, 0);

    // Every descriptor number under a lowered limit taken (the event loop still polls what is
    // open, which needs the limit above the highest of them).
    int highest = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    }
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    rlimit lowered = original;
    // The limit is one more than the highest number allowed. With 40 as the highest open
    // descriptor it becomes 104, so new ones may go up to 103. Taking the minimum avoids raising a
    // limit that is already lower.
    lowered.rlim_cur = std::min<rlim_t>(original.rlim_cur, rlim_t(highest) + 64);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> fillers;
    // Each open takes the lowest free number, so gaps below the highest are filled as well, until
    // the limit makes open fail.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) {
        fillers.push_back(fd);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    // Connecting needs no further descriptor and succeeds once the connection is queued. Accepting
    // it does need one, and that can only happen when the event loop runs below.
    const bool connected =
        ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    const std::string request = "open sayvelo://billing?x=1\n";
    const bool sent = connected && ::send(client, request.data(), request.size(), MSG_NOSIGNAL) ==
                                       ssize_t(request.size());
    ::shutdown(client, SHUT_WR);
    const bool paused =
        QTest::qWaitFor([&] { return capture.contains("instance.accept paused"); }, 20000);
    // The descriptors and the limit are given back before anything is asserted, because a fatal
    // failure would otherwise leave the tests that follow in this process without descriptors.
    for (const int fd : fillers) {
        ::close(fd);
    }
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    ASSERT_TRUE(connected && sent);
    EXPECT_TRUE(paused) << capture.joined();

    std::string answer;
    // Each poll makes one read: -1 while nothing has arrived, a positive count for part of the
    // answer, and 0 once the server has closed. Only the last ends the wait, so the answer is
    // complete when compared.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            char buffer[64];
            const auto got = ::recv(client, buffer, sizeof(buffer), 0);
            if (got > 0) {
                answer.append(buffer, std::size_t(got));
            }
            return got == 0;
        },
        20000));
    ::close(client);
    EXPECT_EQ(answer, "ok\n");
    EXPECT_TRUE(capture.contains("routeURL: billing callback sayvelo://billing"))
        << capture.joined();
}

// The System pane and the Integrations page offer a check exactly when the updater can run one,
// so neither offers what the click would answer with "not configured".
TEST_F(SayveloAppTest, UpdateScreensOfferACheckOnlyWhenUpdatesCanRun)
{
    struct Case {
        const char *name;
        const char *key;
        bool configured;
    };
    const Case cases[] = {
        {"feed without a key", nullptr, false},
        {"feed with a key that is not one", "c2hvcnQ=", false},
        {"feed with a key", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true},
    };
    // An address nobody answers on, so the engine's first check fails quietly.
    test::ScopedEnv feed("UpdateFeedURL", "http://127.0.0.1:1/appcast.xml");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the app is constructed and restored at the end of the round, so each case
        // gets an app of its own with its own key.
        test::ScopedEnv key("UpdatePublicEDKey", c.key);
        LogCapture capture;
        SayveloApp app;
        auto screens = mainScreens(app.env());

        // Built without a parent, so no Qt object owns the widget and the unique_ptr must delete
        // it. It is declared after the app and therefore destroyed before it.
        std::unique_ptr<QWidget> takeover(
            screens.settingsTakeover()({SettingsTakeoverTab::General, [] {}}, nullptr));
        auto *settings = qobject_cast<SettingsRootView *>(takeover.get());
        ASSERT_NE(settings, nullptr);
        settings->select(SettingsTab::System);
        auto *check = settings->findChild<PillButton *>("checkForUpdates");
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->isEnabled(), c.configured);
        // The notice must be missing when updates can run and present when they cannot, so the
        // comparison covers both directions.
        EXPECT_EQ(settings->findChild<QLabel *>("updatesOffNotice") == nullptr, c.configured);

        std::unique_ptr<QWidget> integrations(
            (*screens.screen(SidebarSection::Integrations))(nullptr));
        auto *card = integrations->findChild<QWidget *>("integration_updates");
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->findChild<QLabel *>("subtitle")->text().toStdString(),
                  IntegrationsPageModel::updatesSubtitle(c.configured));
        // A running updater checks at once; its answer must not be left in flight.
        if (c.configured) {
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return capture.contains("update.check.failed"); }, 20000));
        }
    }
}

TEST_F(SayveloAppTest, AltSpaceInTheWindowTogglesDictationAsTheTrayDoes)
{
    SayveloApp app;
    app.launch(std::nullopt, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.env().startupJobsFinished(); }, 20000));
    auto *window = app.mainWindows().front();
    // The shortcut belongs to the window and needs it active, so activation has to be confirmed
    // before the key is sent.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::kWindowWaitMs));
    const auto &coordinator = app.env().coordinator();
    using Kind = DictationState::Kind;
    ASSERT_TRUE(coordinator.state().is(Kind::Idle));

    QTest::keyClick(window, Qt::Key_Space, Qt::AltModifier);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !coordinator.state().is(Kind::Idle); }, test::kWindowWaitMs));

    // The tray's toggle finishes what the shortcut began.
    app.trayItem().menu()->findChild<QAction *>("trayToggleDictation")->trigger();
    // Any state other than warming up and recording is accepted, so the test does not depend on
    // how the dictation itself turns out.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return !coordinator.state().is(Kind::WarmingUp) &&
                   !coordinator.state().is(Kind::Recording);
        },
        10000));
}

// A later launch without an address is the desktop's way of asking for the window again.
TEST_F(SayveloAppTest, ReopenRequestBringsTheClosedMainWindowBack)
{
    SayveloApp app;
    const auto socket = SingleInstance::socketPath(runtime());
    app.launch(socket, {});
    auto *window = app.mainWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, test::kWindowWaitMs));
    window->close();
    ASSERT_FALSE(window->isVisible());

    // An empty request carries no address and so stands for reopening.
    EXPECT_EQ(forwardServed(socket, {}).status, SingleInstance::ForwardResult::Status::Delivered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, test::kWindowWaitMs));
    // The count is still one, so the closed window was shown again and no second one was opened in
    // its place.
    EXPECT_EQ(app.mainWindows().size(), 1u);
}

} // namespace
} // namespace sayvelo
