// posix_spawn with pipes; every descriptor we create is close-on-exec so that no other child,
// launched by any thread, inherits it.
#include "PosixSpawn.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

// Creates pipes, starts a child in a process group of its own with chosen standard streams, and
// writes to a pipe without letting SIGPIPE reach the process. Ends from `makePipe` are numbered
// above 2 and close-on-exec; `spawnChild` duplicates the requested ones onto 0, 1 and 2, and the
// duplicates stay open across exec. Setup and launch failures are thrown as std::system_error,
// while `writeWithoutSigpipe` reports through its return value and errno.
extern char **environ;

namespace sayvelo::detail {
namespace {

// A pipe end on 0, 1 or 2 (possible when we were started without them) would be overwritten
// by the child's own standard streams while the file actions run.
UniqueFd aboveStdio(UniqueFd fd)
{
    if (fd.get() > 2) {
        return fd;
    }
    // Takes the lowest free descriptor from 3 up, so 1 becomes 3 if that is free; the old one
    // closes with `fd`.
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        throw std::system_error(errno, std::generic_category(), "fcntl");
    }
    return UniqueFd(moved);
}

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&m_actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    FileActions(const FileActions &) = delete;
    FileActions &operator=(const FileActions &) = delete;
    posix_spawn_file_actions_t *get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attr); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    SpawnAttributes(const SpawnAttributes &) = delete;
    SpawnAttributes &operator=(const SpawnAttributes &) = delete;
    posix_spawnattr_t *get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

// The posix_spawn family returns the error number instead of setting errno, so the code comes from
// `rc`.
void check(int rc)
{
    if (rc != 0) {
        throw std::system_error(rc, std::generic_category());
    }
}

void connect(posix_spawn_file_actions_t *actions, int fd, int target)
{
    // A negative descriptor means the stream is not wanted: input then ends at once and output is
    // discarded.
    if (fd >= 0) {
        check(posix_spawn_file_actions_adddup2(actions, fd, target));
    } else {
        check(posix_spawn_file_actions_addopen(actions, target, "/dev/null",
                                               target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0));
    }
}

} // namespace

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    // Both ends get an owner before either is moved, so a throw from `aboveStdio` leaks neither.
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    return Pipe{aboveStdio(std::move(readEnd)), aboveStdio(std::move(writeEnd))};
}

std::unique_ptr<ChildProcess> spawnChild(const SpawnRequest &request)
{
    FileActions actions;
    connect(actions.get(), request.stdinFd, STDIN_FILENO);
    connect(actions.get(), request.stdoutFd, STDOUT_FILENO);
    connect(actions.get(), request.stderrFd, STDERR_FILENO);
    if (request.currentDirectory) {
        check(
            posix_spawn_file_actions_addchdir_np(actions.get(), request.currentDirectory->c_str()));
    }

    SpawnAttributes attributes;
    sigset_t mask;
    // Without an empty mask the child would inherit the signals blocked in the launching thread.
    sigemptyset(&mask);
    sigset_t defaults;
    // Ignored signals stay ignored across exec, so all are reset to their defaults, except the two
    // whose action cannot be changed.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    check(posix_spawnattr_setflags(
        attributes.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    // Group 0 makes the child the leader of a new group whose id is its pid, so one signal can
    // reach its descendants too.
    check(posix_spawnattr_setpgroup(attributes.get(), 0));
    check(posix_spawnattr_setsigmask(attributes.get(), &mask));
    check(posix_spawnattr_setsigdefault(attributes.get(), &defaults));

    // Resolved against our directory, where it was checked: the child's own directory is set
    // before the program is looked up.
    std::error_code noDirectory;
    const auto absolute = std::filesystem::absolute(request.executable, noDirectory);
    const std::string program = noDirectory ? request.executable.string() : absolute.string();
    std::vector<char *> argv;
    // The array only borrows its strings: `program` and the request's arguments must outlive the
    // posix_spawn call.
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const auto &arg : request.args) {
        argv.push_back(const_cast<char *>(arg.c_str()));
    }
    argv.push_back(nullptr);

    std::vector<std::string> entries;
    std::vector<char *> envp;
    if (request.env) {
        for (const auto &[name, value] : *request.env) {
            entries.push_back(name + "=" + value);
        }
        // Pointers are taken only once `entries` is complete, since growing it could move the
        // strings they point into.
        for (auto &entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }

    pid_t pid = 0;
    // An absent `env` passes on our environment; a present but empty one gives the child none.
    check(posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                      request.env ? envp.data() : environ));
    return std::make_unique<ChildProcess>(pid);
}

ssize_t writeWithoutSigpipe(int fd, const char *data, std::size_t size)
{
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigset_t previous;
    // A SIGPIPE from write goes to the writing thread, so blocking it in this thread alone is
    // enough.
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    sigset_t pending;
    sigpending(&pending);
    // Pending SIGPIPEs merge into one, so if one was already waiting it is left there rather than
    // swallowed with ours.
    const bool alreadyPending = sigismember(&pending, SIGPIPE);

    ssize_t written;
    do {
        written = ::write(fd, data, size);
    } while (written < 0 && errno == EINTR);
    const int savedErrno = errno;

    if (written < 0 && savedErrno == EPIPE && !alreadyPending) {
        // Take back the SIGPIPE this write raised, so unblocking does not deliver it.
        const timespec zero{0, 0};
        while (sigtimedwait(&sigpipe, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = savedErrno;
    return written;
}

} // namespace sayvelo::detail
