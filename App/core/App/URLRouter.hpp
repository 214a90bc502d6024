// Where the application's callback addresses go: the sign-in callback and the return from checkout.
#pragma once

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <Core/WeakToken.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class AppEnvironment;
class AppURL;

/// Brings the application forward for every address it receives, then hands "auth" addresses to
/// the sign-in store and refreshes usage on "billing" while signed in; other hosts are ignored.
/// The handling runs in a later main-thread task, so routing never waits for it. Logs under the
/// category "AppDelegate", always without the address's query and fragment. Main thread only;
/// owned by the application object, borrowing the environment.
class URLRouter {
public:
    explicit URLRouter(AppEnvironment &env);

    /// Routes each address in order.
    void open(const std::vector<std::string> &urls);
    /// Routes one address; one that is not valid UTF-8 or holds a control character is refused
    /// with a log line that does not show it, and does nothing else.
    void routeURL(std::string_view text);

private:
    bool isRefused(std::string_view text) const;
    void route(const AppURL &url);

    AppEnvironment &m_env;
    Logger m_log;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
