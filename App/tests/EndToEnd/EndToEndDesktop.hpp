// The real sayvelo executable and a target application on the test environment's desktop:
// private XDG folders, settings and keys written as the application stores them, right Alt
// pressed and released with XTest from a connection of our own, speech played into the
// virtual microphone. Shared by the end-to-end tests and the end-to-end bench.
#pragma once

#include <SettingsKit/SecKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace sayvelo::e2e {

/// A child process, ended with SIGTERM (then SIGKILL) when the object goes.
class ChildProcess {
public:
    ChildProcess(std::vector<std::string> argv, const std::vector<std::string> &extraEnvironment,
                 const std::filesystem::path &log)
    {
        std::vector<std::string> environment;
        for (char **entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            bool overridden = false;
            for (const auto &extra : extraEnvironment) {
                overridden = overridden || text.rfind(extra.substr(0, extra.find('=') + 1), 0) == 0;
            }
            if (!overridden) {
                environment.push_back(text);
            }
        }
        environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char *> args;
        for (auto &text : argv) {
            args.push_back(text.data());
        }
        args.push_back(nullptr);
        std::vector<char *> envp;
        for (auto &text : environment) {
            envp.push_back(text.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    pid_t pid() const { return m_pid; }
    /// For a process already reaped by the caller.
    void forget() { m_pid = -1; }
    bool running()
    {
        int status = 0;
        return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
    }
    void stop()
    {
        if (m_pid <= 0) {
            return;
        }
        ::kill(m_pid, SIGTERM);
        const bool ended = test::eventually(
            [&] {
                int status = 0;
                return ::waitpid(m_pid, &status, WNOHANG) == m_pid;
            },
            std::chrono::seconds(20));
        if (!ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

/// A connection to the X server of its own, for keys pressed "by the user" and window queries.
class XDesktop {
public:
    XDesktop();
    ~XDesktop();
    XDesktop(const XDesktop &) = delete;
    XDesktop &operator=(const XDesktop &) = delete;

    bool open() const { return m_display != nullptr; }

    /// Right Alt, the default dictation key.
    static constexpr unsigned kRightAlt = 108;

    void key(unsigned keycode, bool pressed);
    void tap(unsigned keycode)
    {
        key(keycode, true);
        key(keycode, false);
    }

    /// Whether `pid` has a top-level window on screen as wide as the transcription preview.
    bool showsPreviewPanel(pid_t pid);

private:
    // The Xlib display; Xlib's macros stay out of the tests' sources.
    void *m_display;
};

/// What the target application last wrote about itself.
struct TargetState {
    bool active = false;
    int pasteKeys = 0;
    long long pasteKeyAt = 0;
    long long changedAt = 0;
    std::string field;
    std::string clipboard;
};

inline std::optional<TargetState> readTargetState(const std::filesystem::path &file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        return std::nullopt;
    }
    std::istringstream in(test::TempDir::read(file));
    std::map<std::string, std::string> values;
    std::string line;
    while (std::getline(in, line)) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    if (!values.contains("clipboard")) {
        return std::nullopt;
    }
    TargetState state;
    state.active = values["active"] == "1";
    state.pasteKeys = std::stoi(values["pasteKeys"]);
    state.pasteKeyAt = std::stoll(values["pasteKeyAt"]);
    state.changedAt = std::stoll(values["changedAt"]);
    state.field = values["field"];
    state.clipboard = values["clipboard"];
    return state;
}

inline long long monotonicNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// One user's desktop session: folders, settings, the running application and the target.
class Session {
public:
    Session()
    {
        std::filesystem::create_directories(folders.path() / "config" / "sayvelo");
        std::filesystem::create_directories(folders.path() / "data");
        std::filesystem::create_directory(folders.path() / "run");
        std::filesystem::permissions(folders.path() / "run", std::filesystem::perms::owner_all);
    }

    /// The settings as the application reads them: the JSON file in these folders and the
    /// keyring of the session.
    // The session's keyring is shared with every other test: the keys go with the session.
    ~Session()
    {
        app.reset();
        configure([](SettingsStore &settings) {
            settings.clear(SettingKeys::openAIAPIKey());
            settings.clear(SettingKeys::deepgramAPIKey());
        });
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void configure(const std::function<void(SettingsStore &)> &write) const
    {
        SettingsStore settings(std::make_unique<SystemDefaultsStore>(folders.path() / "config" /
                                                                     "sayvelo" / "settings.json"),
                               std::make_unique<SecKeychainStore>("ai.sayvelo"));
        settings.set(SettingKeys::onboardingCompleted(), true);
        write(settings);
    }

    std::filesystem::path database() const
    {
        return folders.path() / "data" / "sayvelo" / "tolvane.sqlite";
    }
    std::filesystem::path appLog() const { return folders.file("sayvelo.log"); }
    std::string appLogText() const { return test::TempDir::read(appLog()); }
    bool appLogged(const std::string &text) const
    {
        return appLogText().find(text) != std::string::npos;
    }
    std::size_t appLogCount(const std::string &text) const
    {
        const auto log = appLogText();
        std::size_t count = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    /// Starts the application with `deployment` (NAME=value) in its environment and waits
    /// until its dictation key is registered.
    bool startApp(const std::string &binary, const std::vector<std::string> &deployment)
    {
        std::vector<std::string> environment = {
            "XDG_DATA_HOME=" + (folders.path() / "data").string(),
            "XDG_CONFIG_HOME=" + (folders.path() / "config").string(),
            "XDG_RUNTIME_DIR=" + (folders.path() / "run").string(), "SAYVELO_LOG_NO_JOURNAL=1",
            "QT_QPA_PLATFORM=xcb"};
        environment.insert(environment.end(), deployment.begin(), deployment.end());
        app =
            std::make_unique<ChildProcess>(std::vector<std::string>{binary}, environment, appLog());
        return app->pid() > 0 &&
               test::eventually(
                   [&] { return appLogged("startup.done") && appLogged("hotkey registered"); },
                   std::chrono::seconds(60));
    }

    /// Starts the target with `clipboardText` on the clipboard and waits until its field has
    /// the keyboard focus.
    bool startTarget(const std::string &binary, const std::string &clipboardText)
    {
        target = std::make_unique<ChildProcess>(
            std::vector<std::string>{binary, targetStateFile().string(), clipboardText},
            std::vector<std::string>{"QT_QPA_PLATFORM=xcb"}, folders.file("target.log"));
        return target->pid() > 0 && test::eventually(
                                        [&] {
                                            const auto state = targetState();
                                            return state && state->active &&
                                                   state->clipboard == clipboardText;
                                        },
                                        std::chrono::seconds(30));
    }

    std::filesystem::path targetStateFile() const { return folders.file("target.state"); }
    std::optional<TargetState> targetState() const { return readTargetState(targetStateFile()); }

    /// Plays `wav` into the virtual microphone and returns when it has been played.
    bool play(const std::filesystem::path &wav)
    {
        ChildProcess player({"paplay", "-d", "vmic", wav.string()}, {}, folders.file("paplay.log"));
        int status = -1;
        const bool ended = test::eventually(
            [&] { return ::waitpid(player.pid(), &status, WNOHANG) == player.pid(); },
            std::chrono::seconds(60));
        if (ended) {
            // Already reaped: nothing for the destructor to end.
            player.forget();
        }
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    test::TempDir folders;
    std::unique_ptr<ChildProcess> app;
    std::unique_ptr<ChildProcess> target;
};

} // namespace sayvelo::e2e
