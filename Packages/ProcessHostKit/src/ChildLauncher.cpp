// Children are made with a vfork-style clone (our memory shared, the caller suspended until the
// exec), as posix_spawn makes them, because posix_spawn cannot give a child the parent-death
// signal. That signal fires when the *thread* that made the child ends, so every child is made
// by one launcher thread that lives as long as the process. Every descriptor we create is
// close-on-exec so that no other child inherits it.
#include "ChildLauncher.hpp"

#include <Core/Mutex.hpp>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <ctime>
#include <deque>
#include <exception>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace sayvelo::detail {
namespace {

// A pipe end on 0, 1 or 2 (possible when we were started without them) would be overwritten
// by the child's own standard streams while they are set up.
UniqueFd aboveStdio(UniqueFd fd)
{
    if (fd.get() > 2) {
        return fd;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        throw std::system_error(errno, std::generic_category(), "fcntl");
    }
    return UniqueFd(moved);
}

// All the child needs, made before the clone: from there to the exec it may only make
// async-signal-safe calls, and writes nothing but its own stack (`failure` is on it).
struct ChildSetup {
    const char *program;
    char *const *argv;
    char *const *envp;
    // Null keeps our working directory.
    const char *directory;
    // The descriptors for its standard input, output and error; -1 is /dev/null.
    int streams[3];
    pid_t parent;
    // Where the child leaves the errno of the step that failed before it exits.
    int *failure = nullptr;
};

// Between the clone and the exec the child runs with the launcher thread's thread-local
// storage, in our memory or (under the thread sanitizer) a copy of it. Nothing of it may enter
// the sanitizer's runtime (its hooks in instrumented code, or its wrappers of close, dup2,
// sigaction, _exit and more), which would take the child's steps for the launcher thread's own,
// out of order with what that thread hands over under its mutex, and report races on every
// caller's stack, or wait in the copy for a lock another thread held: under the sanitizer the
// child's functions are left uninstrumented and its calls go straight to the kernel.
#if defined(__SANITIZE_THREAD__)
#define SAYVELO_CHILD_CODE __attribute__((no_sanitize_thread))
namespace kernel {
SAYVELO_CHILD_CODE int dup2(int from, int to)
{
    return static_cast<int>(::syscall(SYS_dup3, from, to, 0));
}
SAYVELO_CHILD_CODE int open(const char *path, int flags)
{
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, 0));
}
SAYVELO_CHILD_CODE int close(int fd)
{
    return static_cast<int>(::syscall(SYS_close, fd));
}
SAYVELO_CHILD_CODE int prctl(int option, unsigned long value)
{
    return static_cast<int>(::syscall(SYS_prctl, option, value, 0, 0, 0));
}
SAYVELO_CHILD_CODE pid_t getppid()
{
    return static_cast<pid_t>(::syscall(SYS_getppid));
}
SAYVELO_CHILD_CODE pid_t setsid()
{
    return static_cast<pid_t>(::syscall(SYS_setsid));
}
SAYVELO_CHILD_CODE int chdir(const char *path)
{
    return static_cast<int>(::syscall(SYS_chdir, path));
}
// The kernel's own form of a disposition, which for the default needs no restorer.
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
SAYVELO_CHILD_CODE void restoreDefault(int signal)
{
    KernelAction action;
    action.handler = SIG_DFL;
    action.flags = 0;
    action.restorer = nullptr;
    action.mask = 0;
    ::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
}
SAYVELO_CHILD_CODE void unblockAll()
{
    unsigned long none = 0;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
}
SAYVELO_CHILD_CODE int execve(const char *program, char *const *argv, char *const *envp)
{
    return static_cast<int>(::syscall(SYS_execve, program, argv, envp));
}
[[noreturn]] SAYVELO_CHILD_CODE void exit(int status)
{
    for (;;) {
        ::syscall(SYS_exit_group, status);
    }
}
} // namespace kernel
#else
#define SAYVELO_CHILD_CODE
namespace kernel {
using ::chdir;
using ::close;
using ::dup2;
using ::execve;
using ::getppid;
using ::setsid;
inline int open(const char *path, int flags)
{
    return ::open(path, flags);
}
inline int prctl(int option, unsigned long value)
{
    return ::prctl(option, value);
}
inline void restoreDefault(int signal)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
}
inline void unblockAll()
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
[[noreturn]] inline void exit(int status)
{
    ::_exit(status);
}
} // namespace kernel
#endif

SAYVELO_CHILD_CODE int connectStream(int fd, int target)
{
    if (fd >= 0) {
        return kernel::dup2(fd, target) < 0 ? errno : 0;
    }
    const int null = kernel::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null < 0) {
        return errno;
    }
    if (null != target) {
        const int error = kernel::dup2(null, target) < 0 ? errno : 0;
        kernel::close(null);
        return error;
    }
    return 0;
}

[[noreturn]] SAYVELO_CHILD_CODE void failChild(ChildSetup &setup, int error)
{
    *setup.failure = error;
    kernel::exit(127);
}

SAYVELO_CHILD_CODE int runChild(void *argument)
{
    auto &setup = *static_cast<ChildSetup *>(argument);
    // SIGKILL: whisper-server, for one, answers SIGTERM by finishing the request it decodes. A
    // parent gone before the signal was set has left us to another reaper; the check closes
    // that race.
    if (kernel::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        failChild(setup, errno);
    }
    if (kernel::getppid() != setup.parent) {
        failChild(setup, ESRCH);
    }
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            kernel::restoreDefault(signal);
        }
    }
    // A session of its own is also a process group of its own. Where the kernel groups the
    // scheduling of each session, a server then gets its own share of a busy machine rather
    // than splitting ours with whatever else runs in this session.
    if (kernel::setsid() < 0) {
        failChild(setup, errno);
    }
    for (int target = 0; target < 3; ++target) {
        if (const int error = connectStream(setup.streams[target], target)) {
            failChild(setup, error);
        }
    }
    if (setup.directory && kernel::chdir(setup.directory) != 0) {
        failChild(setup, errno);
    }
    kernel::unblockAll();
    kernel::execve(setup.program, setup.argv, setup.envp);
    failChild(setup, errno);
}

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer keeps its books in our memory and cannot follow a child that shares it:
// there the child gets a copy, as fork makes it, and leaves its failure in the one page it
// shares with us, the bottom of its stack.
constexpr int kCloneFlags = CLONE_VFORK | SIGCHLD;
constexpr int kStackMapping = MAP_SHARED;
#else
constexpr int kCloneFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;
constexpr int kStackMapping = MAP_PRIVATE;
#endif

// Makes the child; returns once it has exec'd. Runs on the launcher thread.
pid_t cloneChild(ChildSetup &setup)
{
    constexpr std::size_t kStackSize = 128 * 1024;
    void *stack = ::mmap(nullptr, kStackSize, PROT_READ | PROT_WRITE,
                         kStackMapping | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        throw std::system_error(errno, std::generic_category(), "mmap");
    }
    // The stack grows down from its top, far from its first word.
    setup.failure = static_cast<int *>(stack);
    *setup.failure = 0;
    // None of our signal handlers may run in the child (it shares our memory) before it has
    // put every signal back to its default.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid =
        ::clone(runChild, static_cast<char *>(stack) + kStackSize, kCloneFlags, &setup);
    const int cloneError = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const int failure = *setup.failure;
    setup.failure = nullptr;
    ::munmap(stack, kStackSize);
    if (pid < 0) {
        throw std::system_error(cloneError, std::generic_category(), "clone");
    }
    if (failure != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw std::system_error(failure, std::generic_category());
    }
    return pid;
}

// The thread every child is made on. Any thread; serialises internally. Made once per process
// and never destroyed, so its thread (and with it the children's parent) ends only with the
// process.
class Launcher {
public:
    static Launcher &instance()
    {
        static std::mutex mutex;
        static Launcher *launcher = nullptr;
        static pid_t owner = 0;
        std::lock_guard lock(mutex);
        // A process forked from ours has only the thread that forked: it needs a launcher of
        // its own.
        if (!launcher || owner != ::getpid()) {
            launcher = new Launcher;
            owner = ::getpid();
        }
        return *launcher;
    }

    pid_t launch(ChildSetup &setup)
    {
        Job job(setup);
        {
            MutexLock lock(m_mutex);
            m_jobs.push_back(&job);
        }
        m_changed.notify_all();
        MutexLock lock(m_mutex);
        m_changed.wait(lock, [&]() SAYVELO_REQUIRES(m_mutex) { return job.done; });
        if (job.failure) {
            std::rethrow_exception(job.failure);
        }
        return job.pid;
    }

private:
    // One launch, handed over and back under the launcher's mutex (a future's own wait is
    // invisible to the thread sanitizer, which then takes the child's data for a race).
    struct Job {
        explicit Job(ChildSetup &launched) : setup(launched) {}
        ChildSetup &setup;
        pid_t pid = -1;
        std::exception_ptr failure;
        bool done = false;
    };

    Launcher()
    {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run()
    {
        for (;;) {
            Job *job = nullptr;
            {
                MutexLock lock(m_mutex);
                m_changed.wait(lock,
                               [this]() SAYVELO_REQUIRES(m_mutex) { return !m_jobs.empty(); });
                job = m_jobs.front();
                m_jobs.pop_front();
            }
            pid_t pid = -1;
            std::exception_ptr failure;
            try {
                pid = cloneChild(job->setup);
            } catch (...) {
                failure = std::current_exception();
            }
            {
                MutexLock lock(m_mutex);
                job->pid = pid;
                // Moved, so that this thread holds no reference once the caller wakes: the
                // exception's count lives in the uninstrumented C++ library, and the thread
                // sanitizer takes a release here for a race with the caller's reading.
                job->failure = std::move(failure);
                job->done = true;
            }
            // Every caller waits on the same variable for its own job.
            m_changed.notify_all();
        }
    }

    Mutex m_mutex;
    std::condition_variable_any m_changed;
    // Each job lives on the stack of the caller waiting for it.
    std::deque<Job *> m_jobs SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace

Pipe makePipe()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    return Pipe{aboveStdio(std::move(readEnd)), aboveStdio(std::move(writeEnd))};
}

std::unique_ptr<ChildProcess> spawnChild(const SpawnRequest &request)
{
    // Resolved against our directory, where it was checked: the child's own directory is set
    // before the program is looked up.
    std::error_code noDirectory;
    const auto absolute = std::filesystem::absolute(request.executable, noDirectory);
    const std::string program = noDirectory ? request.executable.string() : absolute.string();
    std::vector<char *> argv;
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
        for (auto &entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
    }
    const std::string directory =
        request.currentDirectory ? request.currentDirectory->string() : std::string();

    ChildSetup setup{
        .program = program.c_str(),
        .argv = argv.data(),
        .envp = request.env ? envp.data() : environ,
        .directory = request.currentDirectory ? directory.c_str() : nullptr,
        .streams = {request.stdinFd, request.stdoutFd, request.stderrFd},
        .parent = ::getpid(),
    };
    return std::make_unique<ChildProcess>(Launcher::instance().launch(setup));
}

ssize_t writeWithoutSigpipe(int fd, const char *data, std::size_t size)
{
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &sigpipe, &previous);
    sigset_t pending;
    sigpending(&pending);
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
