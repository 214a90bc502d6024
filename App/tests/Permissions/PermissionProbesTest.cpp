// The sound-server and display probes against real servers of the test environment and servers
// the tests start themselves.
#include <Permissions/PulseAudioMicrophoneProbe.hpp>
#include <Permissions/X11ExtensionProbe.hpp>

#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessHost.hpp>
#include <ProcessHostKit/ProcessSpec.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>

#include <netinet/in.h>
#include <sys/socket.h>

namespace sayvelo {
namespace {

using Authorization = MicDiagnostics::Authorization;
using Extension = X11ExtensionProbe::Extension;

// Returns the first executable of that name in the folders of $PATH, or an empty path if there is
// none. Empty entries are skipped and do not stand for the working folder.
std::filesystem::path onPath(const std::string &program)
{
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::istringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && isExecutableFile(std::filesystem::path(folder) / program)) {
            return std::filesystem::path(folder) / program;
        }
    }
    return {};
}

// Binds to port 0, which makes the kernel choose a free port, and reads the choice back. The
// socket is closed before returning, so nothing listens on the port and a server can be given it.
int freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, which leaves the port at 0 for the bind below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    // The port is stored in network byte order, while the callers need it as an ordinary number
    // for an address string.
    return ntohs(address.sin_port);
}

/// A PulseAudio server of the test's own, with a private home and runtime folder.
std::unique_ptr<BackgroundProcess> startPulseAudio(const test::TempDir &dir,
                                                   const std::vector<std::string> &modules)
{
    // A null result means that pulseaudio is not installed; callers assert on it before they use
    // the server.
    const auto pulseaudio = onPath("pulseaudio");
    if (pulseaudio.empty()) {
        return nullptr;
    }
    std::filesystem::create_directories(dir.file("home"));
    std::filesystem::create_directories(dir.file("run"));
    // "-n" skips the default startup script, so the server has just the modules given here. It
    // stays in the foreground as the launched process and does not exit when idle, so it is still
    // there while a test polls.
    std::vector<std::string> args = {"--daemonize=no",      "-n",
                                     "--exit-idle-time=-1", "--disallow-exit",
                                     "--use-pid-file=no",   "--disable-shm=yes"};
    for (const auto &module : modules) {
        args.push_back("--load=" + module);
    }
    // HOME and the runtime folder point into the test's folder, which keeps this server apart from
    // the user's own settings and sockets.
    return BackgroundProcess::launch(
        pulseaudio, args,
        std::map<std::string, std::string>{{"HOME", dir.file("home").string()},
                                           {"XDG_RUNTIME_DIR", dir.file("run").string()},
                                           {"PATH", "/usr/bin:/bin"}});
}

TEST(X11ExtensionProbe, TheTestDisplayOffersBothExtensions)
{
    EXPECT_TRUE(X11ExtensionProbe(Extension::XTest).isGranted());
    EXPECT_TRUE(X11ExtensionProbe(Extension::XInput2).isGranted());
}

TEST(X11ExtensionProbe, WithoutADisplayNothingIsGranted)
{
    test::ScopedEnv noDisplay("DISPLAY", nullptr);
    // Each extension is tried twice: once with the display left to the environment, once with a
    // display named outright on which no server is expected.
    for (auto extension : {Extension::XTest, Extension::XInput2}) {
        EXPECT_FALSE(X11ExtensionProbe(extension).isGranted());
        EXPECT_FALSE(X11ExtensionProbe(extension, ":4093").isGranted());
    }
}

TEST(X11ExtensionProbe, PasteIsRefusedOnADisplayWithoutXTest)
{
    const auto xvfb = onPath("Xvfb");
    ASSERT_FALSE(xvfb.empty()) << "Xvfb is needed";
    // Starts from a number derived from the process id, so test processes running side by side
    // tend to begin apart. A process id of 1234 gives 300 + 34 = 334; the range is 300 to 699
    // before the loop moves on.
    int number = 300 + static_cast<int>(::getpid() % 400);
    // Either the socket or the lock file marks a display number as taken, so both must be absent.
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
           std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        ++number;
    }
    const std::string name = ":" + std::to_string(number);
    auto server = BackgroundProcess::launch(
        xvfb, {name, "-screen", "0", "320x240x24", "-nolisten", "tcp", "-extension", "XTEST"});
    // The extension that was left on tells when the server is up. Without this wait, the refusal
    // of XTEST below could merely mean that no server is running yet.
    X11ExtensionProbe input(Extension::XInput2, name);
    ASSERT_TRUE(test::eventually([&] { return input.isGranted(); }, std::chrono::seconds(20)))
        << "the display without XTEST did not start";
    EXPECT_FALSE(X11ExtensionProbe(Extension::XTest, name).isGranted());
}

TEST(PulseAudioMicrophoneProbe, TheVirtualMicrophoneIsAuthorized)
{
    // Given no address, the probe depends on the sound server of the test environment, which must
    // offer a microphone.
    EXPECT_EQ(PulseAudioMicrophoneProbe().authorization(), Authorization::Authorized);
}

TEST(PulseAudioMicrophoneProbe, ADeadServerAddressIsRestrictedNotGranted)
{
    test::TempDir dir;
    // Nothing creates this socket, so there is no server to reach. The TCP address below covers a
    // port on which nothing listens.
    PulseAudioMicrophoneProbe probe("unix:" + dir.file("native").string());
    EXPECT_EQ(probe.authorization(), Authorization::Restricted);
    EXPECT_EQ(
        PulseAudioMicrophoneProbe("tcp:127.0.0.1:" + std::to_string(freeTcpPort())).authorization(),
        Authorization::Restricted);
}

TEST(PulseAudioMicrophoneProbe, AServerThatRefusesUsIsDenied)
{
    test::TempDir dir;
    // The server checks our cookie against one we do not have.
    std::string cookie(256, '\0');
    // A random cookie cannot match one the probe might find on this machine. Each draw is cut down
    // to a single byte.
    std::mt19937 random(std::random_device{}());
    for (char &byte : cookie) {
        byte = static_cast<char>(random());
    }
    const auto cookieFile = dir.write("server-cookie", cookie);
    const int port = freeTcpPort();
    // With anonymous access off, the cookie alone decides, so the server answers but turns the
    // probe away.
    auto server = startPulseAudio(
        dir, {"module-native-protocol-tcp port=" + std::to_string(port) +
              " listen=127.0.0.1 auth-anonymous=0 auth-cookie=" + cookieFile.string()});
    ASSERT_TRUE(server) << "pulseaudio is needed";
    PulseAudioMicrophoneProbe probe("tcp:127.0.0.1:" + std::to_string(port));
    // Until the server listens, its address is a dead one and counts as Restricted, so the probe
    // is asked again until the refusal itself arrives.
    EXPECT_TRUE(test::eventually([&] { return probe.authorization() == Authorization::Denied; },
                                 std::chrono::seconds(20)));
}

TEST(PulseAudioMicrophoneProbe, AServerWithOnlyMonitorsOfOutputsIsRestricted)
{
    test::TempDir dir;
    const std::string address = "unix:" + dir.file("native").string();
    // The null sink brings a monitor source of its own, which records what is played and is no
    // microphone. No other module offers a source.
    auto server =
        startPulseAudio(dir, {"module-native-protocol-unix socket=" + dir.file("native").string(),
                              "module-null-sink sink_name=speakers"});
    ASSERT_TRUE(server) << "pulseaudio is needed";
    const auto pactl = onPath("pactl");
    ASSERT_FALSE(pactl.empty()) << "pactl is needed";
    ProcessSpec info;
    info.executable = pactl;
    info.args = {"-s", address, "info"};
    // Restricted is also the answer for a server that cannot be reached, so the test first makes
    // sure through pactl that this one responds. Otherwise the check below could pass without a
    // server.
    ASSERT_TRUE(test::eventually([&] { return ProcessHost::run(info).isSuccess(); },
                                 std::chrono::seconds(20)));
    EXPECT_EQ(PulseAudioMicrophoneProbe(address).authorization(), Authorization::Restricted);
}

} // namespace
} // namespace sayvelo
