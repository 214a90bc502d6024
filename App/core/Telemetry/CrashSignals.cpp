// Everything a handler touches is prepared before the crash: the stack, the header, the
// unwinder, the file. Inside the handler only write, read, open, close and sigaction run.
#include "Telemetry/CrashSignals.hpp"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <typeinfo>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <time.h>
#include <unistd.h>

namespace sayvelo::CrashSignals {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxFrames = 128;
constexpr std::size_t kAlternateStackSize = 64 * 1024;

struct State {
    int spoolFd = -1;
    std::string header;
    struct sigaction previous[kSignalCount];
    std::terminate_handler previousTerminate = nullptr;
    std::unique_ptr<char[]> alternateStack;
    bool installed = false;
};

// Signal handlers cannot be handed state, so the one installation lives here.
State &state()
{
    static State instance;
    return instance;
}

std::atomic<bool> g_crashed{false};
// Set by the terminate handler just before it aborts, so the abort's record names the cause.
std::atomic<bool> g_terminating{false};
char g_terminateType[256];
char g_terminateMessage[512];

void writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) {
            return;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char *text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, std::uint64_t value, unsigned base)
{
    char buffer[32];
    int position = sizeof(buffer);
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        buffer[--position] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && position > 0);
    if (base == 16) {
        buffer[--position] = 'x';
        buffer[--position] = '0';
    }
    writeAll(fd, buffer + position, sizeof(buffer) - static_cast<std::size_t>(position));
}

void writeField(int fd, const char *name, std::uint64_t value, unsigned base)
{
    writeText(fd, name);
    writeText(fd, " ");
    writeNumber(fd, value, base);
    writeText(fd, "\n");
}

std::uint64_t programCounter(const void *context)
{
    if (context == nullptr) {
        return 0;
    }
    const auto *uc = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uint64_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void writeRecord(int signal, const siginfo_t *info, const void *context)
{
    State &s = state();
    const int fd = s.spoolFd;
    writeText(fd, "SAYVELO-CRASH 1\n");
    writeAll(fd, s.header.data(), s.header.size());
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    writeField(fd, "time", static_cast<std::uint64_t>(now.tv_sec), 10);
    writeField(fd, "signal", static_cast<std::uint64_t>(signal), 10);
    if (info != nullptr) {
        writeField(fd, "code",
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(info->si_code)), 10);
        writeField(fd, "address", reinterpret_cast<std::uint64_t>(info->si_addr), 16);
    }
    writeField(fd, "pc", programCounter(context), 16);
    if (g_terminating.load()) {
        writeText(fd, "terminate ");
        writeText(fd, g_terminateType);
        writeText(fd, "\nmessage ");
        writeText(fd, g_terminateMessage);
        writeText(fd, "\n");
    }
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    for (int i = 0; i < count; ++i) {
        writeField(fd, "frame", reinterpret_cast<std::uint64_t>(frames[i]), 16);
    }
    writeText(fd, "maps\n");
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(maps, buffer, sizeof(buffer))) > 0) {
            writeAll(fd, buffer, static_cast<std::size_t>(got));
        }
        ::close(maps);
    }
    writeText(fd, "end\n");
}

void handleSignal(int signal, siginfo_t *info, void *context)
{
    State &s = state();
    if (!g_crashed.exchange(true) && s.spoolFd >= 0) {
        writeRecord(signal, info, context);
    }
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signal) {
            struct sigaction previous = s.previous[i];
            // An ignored fatal signal would leave the fault to repeat forever.
            if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
                previous.sa_handler = SIG_DFL;
            }
            ::sigaction(signal, &previous, nullptr);
        }
    }
    // The signal is blocked while this handler runs, so it arrives again once we return, now
    // under the earlier handler (by default: end the process with this signal).
    ::raise(signal);
}

// Copies `text` for the abort's record; '\n' would end the record's line.
void keepForRecord(char *target, std::size_t capacity, const char *text)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < capacity; ++i) {
        target[i] = (text[i] == '\n' || text[i] == '\r') ? ' ' : text[i];
    }
    target[i] = '\0';
}

[[noreturn]] void handleTerminate()
{
    // Not a signal context yet: naming the exception is allowed here.
    keepForRecord(g_terminateType, sizeof(g_terminateType), "unknown");
    keepForRecord(g_terminateMessage, sizeof(g_terminateMessage), "");
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char *demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        keepForRecord(g_terminateType, sizeof(g_terminateType),
                      status == 0 && demangled ? demangled : type->name());
        std::free(demangled);
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception &error) {
            keepForRecord(g_terminateMessage, sizeof(g_terminateMessage), error.what());
        } catch (...) {
        }
    }
    g_terminating.store(true);
    std::abort();
}

} // namespace

void install(int spoolFd, std::string header)
{
    uninstall();
    State &s = state();
    s.spoolFd = spoolFd;
    s.header = std::move(header);
    // backtrace() loads the unwinder on first use, which allocates: do it now, not in a crash.
    void *warmUp[4];
    (void)::backtrace(warmUp, 4);

    if (!s.alternateStack) {
        s.alternateStack = std::make_unique<char[]>(kAlternateStackSize);
    }
    stack_t stack{};
    stack.ss_sp = s.alternateStack.get();
    stack.ss_size = kAlternateStackSize;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = &handleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &action, &s.previous[i]);
    }
    s.previousTerminate = std::set_terminate(&handleTerminate);
    s.installed = true;
}

void uninstall()
{
    State &s = state();
    if (!s.installed) {
        return;
    }
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &s.previous[i], nullptr);
    }
    std::set_terminate(s.previousTerminate);
    s.installed = false;
    s.spoolFd = -1;
}

} // namespace sayvelo::CrashSignals
