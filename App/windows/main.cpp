// The process entry: one Sayvelo per user, an X11 display, then the application's event loop.
#include <App/SayveloApp.hpp>
#include <App/SingleInstance.hpp>
#include <Core/ProcessSignals.hpp>
#include <Core/SystemClock.hpp>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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
    const auto urls = addressArguments(argc, argv);
    // The same rule the running instance applies, so a refused request is said here plainly.
    if (const auto refusal = SingleInstance::check({urls})) {
        return refused(*refusal);
    }

    const auto folder = SingleInstance::runtimeFolder();
    std::optional<InstanceLock> lock;
    if (folder) {
        lock = InstanceLock::tryAcquire(SingleInstance::lockPath(*folder));
        if (!lock) {
            SystemClock clock;
            const auto result = SingleInstance::forwardPatiently(
                SingleInstance::socketPath(*folder), {urls}, SingleInstance::sameUserOnly(), clock);
            using Status = SingleInstance::ForwardResult::Status;
            switch (result.status) {
            case Status::Delivered:
                return EXIT_SUCCESS;
            case Status::Refused:
                return refused(result.refusal);
            case Status::NoAnswer:
            case Status::NotReached:
                std::fputs(
                    "Sayvelo is already running but does not answer; quit it and try again.\n",
                    stderr);
                return EXIT_FAILURE;
            }
            return EXIT_FAILURE;
        }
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

    SayveloApp sayvelo;
    sayvelo.launch(folder ? std::optional(SingleInstance::socketPath(*folder)) : std::nullopt,
                   urls);
    return app.exec();
}
