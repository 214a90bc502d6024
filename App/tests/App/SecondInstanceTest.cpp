// The real executable: a later launch forwards its address to the running one and exits 0.
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace sayvelo {
namespace {

enum class Display { Offscreen, None };

/// The environment of this process with private XDG folders, and either the offscreen platform
/// or no display at all.
std::vector<std::string> childEnvironment(const test::TempDir &folders, Display display)
{
    std::vector<std::string> out;
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("XDG_", 0) != 0 && text.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            text.rfind("DISPLAY=", 0) != 0) {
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

std::optional<int> exitStatus(pid_t pid)
{
    std::optional<int> status;
    test::eventually(
        [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            return status.has_value();
        },
        std::chrono::seconds(20));
    return status;
}

TEST(SecondInstance, LaterLaunchesForwardToTheRunningOneAndExitZero)
{
    test::TempDir folders;
    std::filesystem::create_directory(folders.path() / "run");
    std::filesystem::permissions(folders.path() / "run", std::filesystem::perms::owner_all);
    const auto firstLog = folders.file("first.log");

    const pid_t first = launch(folders, {}, firstLog);
    ASSERT_GT(first, 0);
    const bool listening = test::eventually(
        [&] { return test::TempDir::read(firstLog).find("startup.done") != std::string::npos; },
        std::chrono::seconds(30));
    ASSERT_TRUE(listening) << test::TempDir::read(firstLog);

    const pid_t second = launch(folders, {"sayvelo://billing?x=1"}, folders.file("second.log"));
    EXPECT_EQ(exitStatus(second), 0) << test::TempDir::read(folders.file("second.log"));
    EXPECT_TRUE(test::eventually([&] {
        return test::TempDir::read(firstLog).find("routeURL: billing callback sayvelo://billing") !=
               std::string::npos;
    })) << test::TempDir::read(firstLog);

    // Without an address: the reopen case.
    const pid_t third = launch(folders, {}, folders.file("third.log"));
    EXPECT_EQ(exitStatus(third), 0) << test::TempDir::read(folders.file("third.log"));

    ::kill(first, SIGTERM);
    exitStatus(first);
    const auto log = test::TempDir::read(firstLog);
    EXPECT_EQ(log.find("?x=1"), std::string::npos) << log;
    EXPECT_EQ(log.find("startup.done"), log.rfind("startup.done")) << log;
}

TEST(SecondInstance, WithoutADisplayItSaysSoAndFails)
{
    test::TempDir folders;
    std::filesystem::create_directory(folders.path() / "run");
    std::filesystem::permissions(folders.path() / "run", std::filesystem::perms::owner_all);
    const auto log = folders.file("nodisplay.log");

    const pid_t pid = launch(folders, {}, log, Display::None);
    EXPECT_EQ(exitStatus(pid), 1);
    EXPECT_NE(test::TempDir::read(log).find("Sayvelo needs an X11 display"), std::string::npos)
        << test::TempDir::read(log);
}

} // namespace
} // namespace sayvelo
