// The real executable: a later launch forwards its address to the running one and exits 0.
#include <Core/UniqueFd.hpp>
#include <TestSupport/ChildExit.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char **environ;

namespace sayvelo {
namespace {

enum class Display { Offscreen, None };

/// The environment of this process with private XDG folders, a cloud address nobody answers on,
/// and either the offscreen platform or no display at all.
std::vector<std::string> childEnvironment(const test::TempDir &folders, Display display)
{
    std::vector<std::string> out;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            text.rfind("DISPLAY=", 0) != 0 && text.rfind("CloudBaseURL=", 0) != 0) {
            out.push_back(text);
        }
    }
    const auto root = folders.path().string();
    out.push_back("XDG_DATA_HOME=" + root + "/data");
    out.push_back("XDG_CONFIG_HOME=" + root + "/config");
    out.push_back("XDG_RUNTIME_DIR=" + root + "/run");
    if (display == Display::Offscreen) {
        out.push_back("QT_QPA_PLATFORM=offscreen");
    }
    out.push_back("SAYVELO_LOG_NO_JOURNAL=1");
    // The application registers with its cloud at start-up: never the real one from a test.
    out.push_back("CloudBaseURL=http://127.0.0.1:1");
    return out;
}

pid_t launch(const test::TempDir &folders, const std::vector<std::string> &arguments,
             const std::filesystem::path &log, Display display = Display::Offscreen)
{
    std::vector<std::string> argumentTexts = {SAYVELO_APP_BINARY};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (auto &text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    auto environment = childEnvironment(folders, display);
    std::vector<char *> envp;
    for (auto &text : environment) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

/// Private folders with a user-only runtime folder, and the first instance's log.
class SecondInstance : public ::testing::Test {
protected:
    SecondInstance()
    {
        std::filesystem::create_directory(runtime());
        std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    }

    std::filesystem::path runtime() const { return folders.path() / "run"; }

    /// Launches the first instance and waits until its start-up jobs have run and the cloud
    /// registration they leave running has failed (it reads the keyring, so it must be over
    /// before a test takes the process's descriptors away): -1 when it did not get there.
    pid_t startFirst(const std::vector<std::string> &arguments = {})
    {
        const pid_t pid = launch(folders, arguments, firstLog);
        const bool started =
            pid > 0 && test::eventually(
                           [&] {
                               const auto log = test::TempDir::read(firstLog);
                               return log.find("startup.done") != std::string::npos &&
                                      log.find("cloud bootstrap failed") != std::string::npos;
                           },
                           std::chrono::seconds(60));
        return started ? pid : -1;
    }

    /// Whether the first instance's log shows `text` within a minute.
    bool firstLogShows(std::string_view text) const
    {
        return test::eventually(
            [&] { return test::TempDir::read(firstLog).find(text) != std::string::npos; },
            std::chrono::minutes(1));
    }

    /// A connection to the running instance's socket; -1 when it cannot be made.
    int connectRaw() const
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (runtime() / "sayvelo.socket").c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    test::TempDir folders;
    std::filesystem::path firstLog = folders.file("first.log");
};

TEST_F(SecondInstance, LaterLaunchesForwardToTheRunningOneAndExitZero)
{
    const pid_t first = startFirst();
    ASSERT_GT(first, 0) << test::TempDir::read(firstLog);

    const pid_t second = launch(folders, {"sayvelo://billing?x=1"}, folders.file("second.log"));
    EXPECT_EQ(test::exitStatus(second), 0) << test::TempDir::read(folders.file("second.log"));
    EXPECT_TRUE(test::eventually([&] {
        return test::TempDir::read(firstLog).find("routeURL: billing callback sayvelo://billing") !=
               std::string::npos;
    })) << test::TempDir::read(firstLog);

    // Without an address: the reopen case.
    const pid_t third = launch(folders, {}, folders.file("third.log"));
    EXPECT_EQ(test::exitStatus(third), 0) << test::TempDir::read(folders.file("third.log"));

    ::kill(first, SIGTERM);
    test::exitStatus(first);
    const auto log = test::TempDir::read(firstLog);
    EXPECT_EQ(log.find("?x=1"), std::string::npos) << log;
    EXPECT_EQ(log.find("startup.done"), log.rfind("startup.done")) << log;
}

// The request is checked before anything is sent: an address the running instance would refuse
// is refused here, plainly, with a non-zero exit, and nothing reaches the running instance.
TEST_F(SecondInstance, ALaunchWithAnUnacceptableRequestSaysWhyAndFails)
{
    const pid_t first = startFirst();
    ASSERT_GT(first, 0) << test::TempDir::read(firstLog);

    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"sayvelo://auth?code=x\x1b[2J"}, "the address holds a control character"},
        {{"sayvelo://auth\xff"}, "the address is not valid UTF-8"},
        {{"sayvelo://auth?code=" + std::string(70'000, 'a')},
         "the request is longer than 65536 bytes"},
        {std::vector<std::string>(17, "sayvelo://billing"),
         "more than 16 addresses in one request"},
    };
    int index = 0;
    for (const auto &[arguments, reason] : cases) {
        SCOPED_TRACE(reason);
        const auto log = folders.file("later" + std::to_string(index++) + ".log");
        EXPECT_EQ(test::exitStatus(launch(folders, arguments, log)), 1);
        EXPECT_EQ(test::TempDir::read(log), "Sayvelo did not take the request: " + reason + ".\n");
    }
    ::kill(first, SIGTERM);
    test::exitStatus(first);
    EXPECT_EQ(test::TempDir::read(firstLog).find("routeURL"), std::string::npos)
        << test::TempDir::read(firstLog);
}

// Idle connections by the hundred on a process short of descriptors: the listener keeps its
// socket, drops the connection that has waited longest whenever it needs a descriptor for the
// next, and a later launch gets through.
TEST_F(SecondInstance, ListenerOutlivesAFloodOfIdleConnections)
{
    const pid_t first = startFirst();
    ASSERT_GT(first, 0) << test::TempDir::read(firstLog);

    // Six free descriptor numbers under the limit, fewer than the connections that may wait at
    // once, so the flood runs the process out of them.
    std::set<int> open;
    for (const auto &entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(first) + "/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    int limitValue = 0;
    for (int free = 0; free < 6; ++limitValue) {
        free += open.count(limitValue) == 0 ? 1 : 0;
    }
    rlimit limit{};
    ASSERT_EQ(::prlimit(first, RLIMIT_NOFILE, nullptr, &limit), 0);
    limit.rlim_cur = rlim_t(limitValue);
    ASSERT_EQ(::prlimit(first, RLIMIT_NOFILE, &limit, nullptr), 0);

    std::vector<pollfd> flood;
    for (int i = 0; i < 64; ++i) {
        const int fd = connectRaw();
        ASSERT_GE(fd, 0) << i;
        flood.push_back({fd, POLLIN, 0});
    }
    // Each idle connection is answered and closed: to make room, or once its time is up.
    const bool drained = test::eventually(
        [&] {
            for (auto &entry : flood) {
                if (entry.fd >= 0 && ::poll(&entry, 1, 0) == 1) {
                    ::close(entry.fd);
                    entry.fd = -1;
                }
            }
            return std::all_of(flood.begin(), flood.end(),
                               [](const pollfd &entry) { return entry.fd < 0; });
        },
        std::chrono::seconds(120));
    for (const auto &entry : flood) {
        if (entry.fd >= 0) {
            ::close(entry.fd);
        }
    }
    ASSERT_TRUE(drained) << test::TempDir::read(firstLog);
    EXPECT_TRUE(std::filesystem::exists(runtime() / "sayvelo.socket"));
    EXPECT_TRUE(firstLogShows("instance.dropped reason=no descriptor free for another connection"))
        << test::TempDir::read(firstLog);

    const pid_t later = launch(folders, {"sayvelo://billing?x=1"}, folders.file("later.log"));
    EXPECT_EQ(test::exitStatus(later), 0) << test::TempDir::read(folders.file("later.log"));
    EXPECT_TRUE(firstLogShows("routeURL: billing callback sayvelo://billing"))
        << test::TempDir::read(firstLog);

    ::kill(first, SIGTERM);
    test::exitStatus(first);
}

// More connections than may wait at once, idle ones and ones that drip a byte every half second,
// all queued ahead of a launch: the launch is served within its own time and says so.
TEST_F(SecondInstance, ALaunchQueuedBehindSlowConnectionsIsServedAndSaysSo)
{
    const pid_t first = startFirst();
    ASSERT_GT(first, 0) << test::TempDir::read(firstLog);

    std::vector<UniqueFd> idle;
    std::vector<UniqueFd> dripping;
    for (int i = 0; i < 200; ++i) {
        idle.emplace_back(connectRaw());
        ASSERT_TRUE(idle.back().valid()) << i;
    }
    for (int i = 0; i < 80; ++i) {
        dripping.emplace_back(connectRaw());
        ASSERT_TRUE(dripping.back().valid()) << i;
    }
    std::mutex mutex;
    std::condition_variable_any tick;
    std::jthread dripper([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            for (const auto &fd : dripping) {
                (void)::send(fd.get(), "o", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            std::unique_lock lock(mutex);
            // The drip's pace; nothing waits on it.
            tick.wait_for(lock, stop, std::chrono::milliseconds(500), [] { return false; });
        }
    });

    const auto laterLog = folders.file("later.log");
    const pid_t later = launch(folders, {"sayvelo://billing?x=1"}, laterLog);
    EXPECT_EQ(test::exitStatus(later), 0) << test::TempDir::read(laterLog);
    EXPECT_EQ(test::TempDir::read(laterLog), "");
    EXPECT_TRUE(firstLogShows("routeURL: billing callback sayvelo://billing"))
        << test::TempDir::read(firstLog);
    dripper.request_stop();
    dripper.join();

    ::kill(first, SIGTERM);
    test::exitStatus(first);
}

// A running instance that cannot answer in time: the launch says so and fails, and the request it
// gave up on is not acted on when the instance gets to it.
TEST_F(SecondInstance, ALaunchThatGaveUpIsNeverActedOnLater)
{
    const pid_t first = startFirst();
    ASSERT_GT(first, 0) << test::TempDir::read(firstLog);

    ASSERT_EQ(::kill(first, SIGSTOP), 0);
    const auto laterLog = folders.file("later.log");
    const pid_t later = launch(folders, {"sayvelo://billing?x=1"}, laterLog);
    const auto status = test::exitStatus(later);
    ::kill(first, SIGCONT);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(test::TempDir::read(laterLog),
              "Sayvelo is already running but does not answer; quit it and try again.\n");

    EXPECT_TRUE(firstLogShows("instance.abandoned")) << test::TempDir::read(firstLog);
    ::kill(first, SIGTERM);
    test::exitStatus(first);
    EXPECT_EQ(test::TempDir::read(firstLog).find("routeURL"), std::string::npos)
        << test::TempDir::read(firstLog);
}

// Refusing an address is for a later launch's forward: a first launch given one starts as usual,
// leaves the address out and logs why.
TEST_F(SecondInstance, AFirstLaunchWithAnUnacceptableAddressStartsWithoutIt)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"sayvelo://billing?x=\x1b[2J"}, "the address holds a control character"},
        {{"sayvelo://billing?x=" + std::string(70'000, 'a')},
         "the request is longer than 65536 bytes"},
    };
    for (const auto &[arguments, reason] : cases) {
        SCOPED_TRACE(reason);
        std::filesystem::remove(firstLog);
        const pid_t first = startFirst(arguments);
        ASSERT_GT(first, 0) << test::TempDir::read(firstLog);
        const auto log = test::TempDir::read(firstLog);
        EXPECT_NE(log.find("launch.addresses dropped reason=" + reason), std::string::npos) << log;
        EXPECT_EQ(log.find("routeURL"), std::string::npos) << log;

        // It is the running instance.
        const pid_t later = launch(folders, {"sayvelo://billing?y=2"}, folders.file("later.log"));
        EXPECT_EQ(test::exitStatus(later), 0) << test::TempDir::read(folders.file("later.log"));
        EXPECT_TRUE(firstLogShows("routeURL: billing callback sayvelo://billing"))
            << test::TempDir::read(firstLog);
        ::kill(first, SIGTERM);
        test::exitStatus(first);
    }
}

TEST_F(SecondInstance, WithoutADisplayItSaysSoAndFails)
{
    const auto log = folders.file("nodisplay.log");

    const pid_t pid = launch(folders, {}, log, Display::None);
    EXPECT_EQ(test::exitStatus(pid), 1);
    EXPECT_NE(test::TempDir::read(log).find("Sayvelo needs an X11 display"), std::string::npos)
        << test::TempDir::read(log);
}

} // namespace
} // namespace sayvelo
