// A process that starts crash reporting as the application does, then crashes the way it is told.
//
// Usage: crash_test_child <folder> <address> segfault|overflow|uncaught
// Exits 2 on a usage error and 3 when reporting does not start; otherwise it dies of its crash.
#include <Telemetry/CrashReporter.hpp>
#include <Telemetry/SentryBootstrap.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/SystemClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

void crashWithSegmentationFault()
{
    int *volatile nowhere = nullptr;
    *nowhere = 42;
}

// Deep enough to run into the stack's guard page; the handler then needs a stack of its own.
[[gnu::noinline]] int overflowStack(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth < 0) {
        return 0;
    }
    return overflowStack(depth + 1) + frame[0];
}

// On a thread of its own, so nothing can catch it.
void crashWithUncaughtException()
{
    std::thread([] { throw std::runtime_error("the dictation state went missing"); }).join();
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sayvelo;
    if (argc != 4) {
        return 2;
    }
    const std::string_view how = argv[3];
    void (*crash)() = nullptr;
    if (how == "segfault") {
        crash = &crashWithSegmentationFault;
    } else if (how == "overflow") {
        crash = [] { (void)overflowStack(0); };
    } else if (how == "uncaught") {
        crash = &crashWithUncaughtException;
    } else {
        return 2;
    }

    SystemClock clock;
    CurlHTTPClient http{clock};
    ManualMainQueue queue;
    CrashReporter reporter(http, clock, argv[1]);
    CrashReportOptions options;
    options.dsn = argv[2];
    options.releaseName = "ai.sayvelo@2.1+310";
    options.environment = "release";
    options.beforeSend = &SentryBootstrap::beforeSend;
    options.enableAutoSessionTracking = true;
    if (!reporter.start(options, queue)) {
        return 3;
    }
    crash();
    return EXIT_SUCCESS;
}
