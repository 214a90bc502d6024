// A child for the process tests: each mode behaves like one kind of program a runner meets.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

extern char **environ;

namespace {

void writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::exit(70);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string readAll(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads exactly `count` bytes; false at end of input.
bool readExactly(std::string &into, std::size_t count)
{
    into.clear();
    char buffer[4096];
    while (into.size() < count) {
        const ssize_t n = ::read(0, buffer, std::min(sizeof buffer, count - into.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

std::string frame(std::string_view payload)
{
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string bytes{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                      static_cast<char>(length >> 8), static_cast<char>(length)};
    return bytes.append(payload);
}

// Reads one frame's payload; false at end of input.
bool readFrame(std::string &payload)
{
    std::string header;
    if (!readExactly(header, 4)) {
        return false;
    }
    std::uint32_t length = 0;
    for (char byte : header) {
        length = (length << 8) | static_cast<unsigned char>(byte);
    }
    return readExactly(payload, length);
}

// Writes `text` to `path` whole: a reader sees no file or all of it.
void publish(const std::string &path, std::string_view text)
{
    const std::string partial = path + ".partial";
    const int file = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    writeAll(file, text);
    ::close(file);
    ::rename(partial.c_str(), path.c_str());
}

enum class Group { Ours, OwnInOurSession };

// Forks a grandchild that sleeps a minute in our process group (or one of its own in our
// session) and writes its pid to `pidFile`.
void leaveGrandchild(const char *pidFile, Group group = Group::Ours)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (group == Group::OwnInOurSession) {
            ::setpgid(0, 0);
        }
        ::sleep(60);
        _exit(0);
    }
    publish(pidFile, std::to_string(pid));
}

[[noreturn]] void sleepForever()
{
    for (;;) {
        ::pause();
    }
}

// Listens on `address` (IPv4 or IPv6; "::1" for IPv6 alone) at `port`, says so through
// `readyFile`, and waits to be ended.
[[noreturn]] void listenOn(const char *address, const char *port, const char *readyFile)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
    if (::inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(static_cast<std::uint16_t>(std::atoi(port)));
        length = sizeof *v6;
    } else {
        std::exit(64);
    }
    const int fd = ::socket(storage.ss_family, SOCK_STREAM, 0);
    const int v6Only = std::string_view(address) == "::1" ? 1 : 0;
    if (storage.ss_family == AF_INET6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
    }
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 ||
        ::listen(fd, 4) != 0) {
        std::exit(71);
    }
    publish(readyFile, "ready");
    sleepForever();
}

int frameMode(std::string_view mode)
{
    std::string payload;
    if (mode == "frame-oversize") {
        if (readFrame(payload)) {
            writeAll(1, std::string("\xFF\xFF\xFF\xFF", 4));
        }
        sleepForever();
    }
    if (mode == "frame-exit") {
        readFrame(payload);
        return 0;
    }
    if (mode == "frame-stubborn") {
        std::signal(SIGTERM, SIG_IGN);
    }
    while (readFrame(payload)) {
        if (mode == "frame-bytewise") {
            for (char byte : frame(payload)) {
                writeAll(1, std::string_view(&byte, 1));
            }
        } else if (mode == "frame-double") {
            writeAll(1, frame(payload) + frame(payload + "!"));
        } else if (mode == "frame-pid") {
            writeAll(1, frame(std::to_string(::getpid())));
        } else if (mode == "frame-zero") {
            writeAll(1, frame("") + frame(payload));
        } else {
            writeAll(1, frame(payload));
        }
    }
    // These outlive the end of their input, so only a signal ends them.
    if (mode == "frame-linger" || mode == "frame-stubborn" || mode == "frame-pid") {
        sleepForever();
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        return 64;
    }
    const std::string_view mode = argv[1];
    const char *arg = argc > 2 ? argv[2] : "";
    if (mode == "exit") {
        return std::atoi(arg);
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) {
            writeAll(1, std::string(argv[i]) + "\n");
        }
        return 0;
    }
    if (mode == "env") {
        for (char **entry = environ; *entry; ++entry) {
            writeAll(1, std::string(*entry) + "\n");
        }
        return 0;
    }
    if (mode == "session") {
        writeAll(1, std::to_string(::getpid()) + " " + std::to_string(::getpgid(0)) + " " +
                        std::to_string(::getsid(0)));
        return 0;
    }
    if (mode == "pwd") {
        char buffer[4096];
        writeAll(1, ::getcwd(buffer, sizeof buffer) ? buffer : "?");
        return 0;
    }
    if (mode == "cat") {
        writeAll(1, readAll(0));
        return 0;
    }
    if (mode == "flood") {
        // Both outputs fill up long before the input is read.
        const auto size = static_cast<std::size_t>(std::atol(arg));
        writeAll(1, std::string(size, 'o'));
        writeAll(2, std::string(size, 'e'));
        writeAll(1, readAll(0));
        return 0;
    }
    if (mode == "bad-utf8") {
        writeAll(1, "ok\xFF\xFE");
        writeAll(2, "\xC0\xAF");
        return 0;
    }
    if (mode == "raise") {
        std::signal(std::atoi(arg), SIG_DFL);
        ::raise(std::atoi(arg));
        return 0;
    }
    if (mode == "sleep") {
        ::sleep(static_cast<unsigned>(std::atoi(arg)));
        return 0;
    }
    if (mode == "ignore-term") {
        std::signal(SIGTERM, SIG_IGN);
        writeAll(1, "ready\n");
        sleepForever();
    }
    if (mode == "pid-file") {
        publish(arg, std::to_string(::getpid()));
        sleepForever();
    }
    if (mode == "orphan") {
        // The grandchild keeps stdout and stderr open long after its parent has exited.
        leaveGrandchild(arg);
        return 0;
    }
    if (mode == "orphan-own-group") {
        leaveGrandchild(arg, Group::OwnInOurSession);
        return 0;
    }
    if (mode == "wrapper") {
        // Like a script that runs a server without exec: SIGTERM ends it, not the server.
        leaveGrandchild(arg);
        sleepForever();
    }
    if (mode == "wrapped-listen" && argc > 4) {
        // Like a script that runs a server without exec, the listener being its child.
        if (::fork() == 0) {
            listenOn(argv[2], argv[3], argv[4]);
        }
        sleepForever();
    }
    if (mode == "frame-parent") {
        // Leaves a grandchild in its process group, then answers frames until its input ends.
        leaveGrandchild(arg);
        return frameMode("frame-echo");
    }
    if (mode == "listen" && argc > 4) {
        listenOn(argv[2], argv[3], argv[4]);
    }
    if (mode == "flood-forever") {
        const std::string block(64 * 1024, 'f');
        for (;;) {
            writeAll(std::atoi(arg), block);
        }
    }
    if (mode.starts_with("frame-")) {
        return frameMode(mode);
    }
    return 64;
}
