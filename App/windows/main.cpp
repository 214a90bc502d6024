// The process entry: one Sayvelo per user, an X11 display, then the application's event loop.
#include <App/SayveloApp.hpp>
#include <App/SingleInstance.hpp>
#include <Core/Log.hpp>
#include <Core/ProcessSignals.hpp>
#include <Core/SystemClock.hpp>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The desktop passes the address of a "sayvelo:" link as an argument (Exec=sayvelo %u).
std::vector<std::string> addressArguments(int argc, char **argv)
{
    std::vector<std::string> urls;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!argument.empty() && argument.front() != '-') {
            urls.push_back(argument);
        }
    }
    return urls;
}

int refused(const sayvelo::SingleInstance::Refusal &refusal)
{
    std::fprintf(stderr, "Sayvelo did not take the request: %s.\n", refusal.reason.c_str());
    return EXIT_FAILURE;
}

// A later launch hands its addresses to the running instance and says how that went.
int forwardToTheRunningInstance(const std::filesystem::path &folder,
                                const std::vector<std::string> &urls)
{
    using namespace sayvelo;
    // The same rule the running instance applies, so a refused request is said here plainly.
    if (const auto refusal = SingleInstance::check({urls})) {
        return refused(*refusal);
    }
    SystemClock clock;
    const auto result = SingleInstance::forwardPatiently(SingleInstance::socketPath(folder), {urls},
                                                         SingleInstance::sameUserOnly(), clock);
    using Status = SingleInstance::ForwardResult::Status;
    switch (result.status) {
    case Status::Delivered:
        return EXIT_SUCCESS;
    case Status::Refused:
        return refused(result.refusal);
    case Status::NoAnswer:
    case Status::NotReached:
        std::fputs("Sayvelo is already running but does not answer; quit it and try again.\n",
                   stderr);
        return EXIT_FAILURE;
    }
    return EXIT_FAILURE;
}

bool hasX11Display()
{
    // Another Qt platform chosen on purpose (the tests' offscreen one) needs no display.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform != nullptr && *platform != '\0' && std::strncmp(platform, "xcb", 3) != 0) {
        return true;
    }
    const char *display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

} // namespace

int main(int argc, char **argv)
{
    using namespace sayvelo;
    ignoreSigpipe();
    auto urls = addressArguments(argc, argv);

    const auto folder = SingleInstance::runtimeFolder();
    std::optional<InstanceLock> lock;
    if (folder) {
        lock = InstanceLock::tryAcquire(SingleInstance::lockPath(*folder));
        if (!lock) {
            return forwardToTheRunningInstance(*folder, urls);
        }
    }
    // This is the running instance now: an address it cannot take is left out, not the launch
    // (opened from a link, a launch that ended here would look like Sayvelo not starting).
    if (const auto refusal = SingleInstance::check({urls})) {
        Log::make("AppDelegate")->warn("launch.addresses dropped reason={}", refusal->reason);
        urls.clear();
    }

    if (!hasX11Display()) {
        std::fputs("Sayvelo needs an X11 display, and DISPLAY is not set: start it from an X11 "
                   "desktop session.\n",
                   stderr);
        return EXIT_FAILURE;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("Sayvelo");
    QApplication::setDesktopFileName("sayvelo");
    // Closing every window leaves Sayvelo running in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    // The services' threads are started here: a machine out of threads ends the launch with the
    // reason, not an abort.
    std::optional<SayveloApp> sayvelo;
    try {
        sayvelo.emplace();
    } catch (const std::system_error &error) {
        std::fprintf(stderr, "Sayvelo could not start: %s.\n", error.what());
        return EXIT_FAILURE;
    }
    sayvelo->launch(folder ? std::optional(SingleInstance::socketPath(*folder)) : std::nullopt,
                    urls);
    return app.exec();
}
