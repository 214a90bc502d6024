// Launch steps, forwarded requests and reopening.
#include "App/AppDelegate.hpp"

#include "App/InstanceServer.hpp"

namespace sayvelo {

AppDelegate::AppDelegate(AppEnvironment &env, std::function<void()> bringMainWindowForward,
                         QObject *parent)
    : QObject(parent), m_router(env), m_bringMainWindowForward(std::move(bringMainWindowForward)),
      m_log(Log::make("AppDelegate"))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationWillFinishLaunching(const std::optional<std::filesystem::path> &socket,
                                                 PeerUidCheck check)
{
    m_log->info("applicationWillFinishLaunching — registering URL handler");
    if (!socket) {
        m_log->warn("instance.unavailable reason=no private runtime folder");
        return;
    }
    m_server = new InstanceServer(std::move(check), this);
    connect(m_server, &InstanceServer::requestReceived, this, &AppDelegate::onRequest);
    m_server->listen(*socket);
}

void AppDelegate::applicationDidFinishLaunching()
{
    m_log->info("applicationDidFinishLaunching");
}

void AppDelegate::open(const std::vector<std::string> &urls)
{
    m_router.open(urls);
}

void AppDelegate::applicationShouldHandleReopen()
{
    // A launch from the desktop activates the application as a Dock click does, so even with a
    // visible window the main window comes to the front.
    m_bringMainWindowForward();
}

void AppDelegate::onRequest(const SingleInstance::Request &request)
{
    if (request.urls.empty()) {
        applicationShouldHandleReopen();
    } else {
        open(request.urls);
    }
}

} // namespace sayvelo
