// The application's answers to the desktop: launch steps, callback addresses and reopening.
#pragma once

#include <App/SingleInstance.hpp>
#include <App/URLRouter.hpp>
#include <Core/Log.hpp>

#include <QObject>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class AppEnvironment;
class InstanceServer;

/// Receives the addresses the desktop opens Sayvelo with (from the command line of this launch,
/// or forwarded by a later launch over the instance socket) and routes them; a later launch
/// without an address brings a main window back. Main thread only; owned by the application
/// object, borrowing the environment.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    /// `bringMainWindowForward` activates the application with its first main window, showing it
    /// again when it was closed.
    AppDelegate(AppEnvironment &env, std::function<void()> bringMainWindowForward,
                QObject *parent = nullptr);
    ~AppDelegate() override;

    /// Starts listening for forwarded requests on `socket` (none: this launch has no safe place
    /// to listen, and later launches start on their own).
    void applicationWillFinishLaunching(const std::optional<std::filesystem::path> &socket,
                                        PeerUidCheck check = SingleInstance::sameUserOnly());
    void applicationDidFinishLaunching();
    void open(const std::vector<std::string> &urls);
    /// A launch without addresses: the main window comes back and to the front.
    void applicationShouldHandleReopen();

private:
    void onRequest(const SingleInstance::Request &request);

    URLRouter m_router;
    std::function<void()> m_bringMainWindowForward;
    InstanceServer *m_server = nullptr;
    Logger m_log;
};

} // namespace sayvelo
