// Audio made for tests: spoken phrases from espeak-ng and runs of external tools.
#pragma once

#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <TestSupport/Wait.hpp>

#include <array>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace sayvelo::test {

/// Quotes `text` for the shell.
inline std::string shellQuoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

/// Runs `command` through the shell; returns its standard output and stores its exit status.
inline std::string runCommand(const std::string &command, int &exitStatus)
{
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitStatus = -1;
        return output;
    }
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), n);
    }
    const int status = ::pclose(pipe);
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

/// `text` spoken by espeak-ng, resampled by sox to 16 kHz mono 16-bit and decoded.
inline PCMBuffer spokenPhrase(const TempDir &dir, const std::string &text)
{
    const auto raw = dir.file("espeak.wav");
    const auto converted = dir.file("speech16k.wav");
    int status = 0;
    runCommand("espeak-ng -w " + shellQuoted(raw.string()) + " " + shellQuoted(text) + " && sox " +
                   shellQuoted(raw.string()) + " -r 16000 -c 1 -b 16 -e signed " +
                   shellQuoted(converted.string()),
               status);
    EXPECT_EQ(status, 0) << "espeak-ng or sox failed";
    auto decoded = WAVEncoder::decode(TempDir::read(converted));
    EXPECT_TRUE(decoded.has_value()) << "sox wrote a WAV layout the decoder does not read";
    return decoded.value_or(PCMBuffer());
}

/// A PulseAudio server of the test's own, with a null sink "out" (so its only source is that
/// sink's monitor) and no microphone; sources can be added with `pactl`. The shared server of
/// the test environment stays untouched. Stopped with the object.
class PrivatePulseServer {
public:
    PrivatePulseServer()
    {
        const std::string socket = (m_dir.path() / "native").string();
        m_address = "unix:" + socket;
        std::vector<std::string> args = {
            "pulseaudio",
            "--daemonize=no",
            "-n",
            "--exit-idle-time=-1",
            "--disallow-exit",
            "--use-pid-file=no",
            "--disable-shm=yes",
            "--log-target=stderr",
            "--log-level=error",
            "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket,
            "--load=module-null-sink sink_name=out"};
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            // Without a session bus or display it neither claims the shared server's D-Bus
            // name nor starts a bus of its own.
            bool keep = true;
            for (const char *prefix :
                 {"XDG_RUNTIME_DIR=", "HOME=", "PULSE_", "DBUS_SESSION_BUS_ADDRESS=", "DISPLAY="}) {
                keep = keep && entry.rfind(prefix, 0) != 0;
            }
            if (keep) {
                env.push_back(entry);
            }
        }
        env.push_back("XDG_RUNTIME_DIR=" + m_dir.path().string());
        env.push_back("HOME=" + m_dir.path().string());
        std::vector<char *> argv;
        std::vector<char *> envp;
        for (auto &a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        for (auto &e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string logPath = (m_dir.path() / "pulse.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT, 0600);
        const int rc =
            posix_spawnp(&m_pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(rc, 0) << "cannot start pulseaudio";
        if (rc != 0) {
            m_pid = 0;
            return;
        }
        bool exited = false;
        m_ready = eventually(
            [&] {
                int status = 0;
                exited = exited || ::waitpid(m_pid, &status, WNOHANG) == m_pid;
                return exited || pactl("info") == 0;
            },
            std::chrono::seconds(20));
        if (exited) {
            m_pid = 0;
            m_ready = false;
        }
        EXPECT_TRUE(m_ready) << "the private PulseAudio server did not come up: "
                             << TempDir::read(logPath);
    }

    ~PrivatePulseServer() { stop(); }

    /// Ends the server at once, as a crash or an unplugged device would.
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }

    PrivatePulseServer(const PrivatePulseServer &) = delete;
    PrivatePulseServer &operator=(const PrivatePulseServer &) = delete;

    bool ready() const { return m_ready; }
    /// The server string to pass to the code under test.
    const std::string &address() const { return m_address; }

    /// Runs `pactl -s <address> <arguments>`; returns its exit status.
    int pactl(const std::string &arguments) const
    {
        int status = 0;
        runCommand("pactl -s " + shellQuoted(m_address) + " " + arguments + " >/dev/null 2>&1",
                   status);
        return status;
    }

private:
    TempDir m_dir;
    std::string m_address;
    pid_t m_pid = 0;
    bool m_ready = false;
};

} // namespace sayvelo::test
