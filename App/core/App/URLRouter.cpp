// Routing callback addresses by host.
#include "App/URLRouter.hpp"

#include "App/AppEnvironment.hpp"
#include "App/AppURL.hpp"
#include "Sync/AuthState.hpp"

#include <SyncKit/AuthStore.hpp>

#include <exception>

namespace sayvelo {

// Screens callback addresses and dispatches them by route. open() and routeURL() both drop refused
// addresses before parsing, then pass the parsed address to route(), which brings the application
// forward and picks the handling. Sign-in and billing work is posted to the main queue, and a
// sign-in callback goes on from there to a background job.
URLRouter::URLRouter(AppEnvironment &env) : m_env(env), m_log(Log::make("AppDelegate")) {}

void URLRouter::open(const std::vector<std::string> &urls)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_log->info("application(_:open:) with {} url(s)", urls.size());
    for (const auto &text : urls) {
        // A refused address skips only itself; the ones after it are still routed.
        if (isRefused(text)) {
            continue;
        }
        const auto url = AppURL::parse(text);
        m_log->info("  open URL: {}", url.loggable());
        route(url);
    }
}

void URLRouter::routeURL(std::string_view text)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!isRefused(text)) {
        route(AppURL::parse(text));
    }
}

bool URLRouter::isRefused(std::string_view text) const
{
    const auto reason = AppURL::refusalReason(text);
    if (reason) {
        // The address itself stays out of the log: it is what could not be shown safely.
        m_log->warn("routeURL: refused address reason={}", *reason);
    }
    return reason.has_value();
}

void URLRouter::route(const AppURL &url)
{
    m_log->info("routeURL: {}", url.loggable());
    // This happens before the route is looked at, so an address with no host or an ignored one
    // activates the application too.
    m_env.platform().activateApplication();

    switch (url.route()) {
    case AppURLRoute::NoHost:
        m_log->error("routeURL: no host in {}", url.loggable());
        return;
    case AppURLRoute::Auth:
        m_log->info("routeURL: auth host, forwarding to AuthStore");
        // The router may be destroyed while the task waits in the queue, so the token is tested
        // before any member is used.
        m_env.mainQueue().post([this, token = m_tokens.token(), full = url.text()] {
            if (!token.isAlive()) {
                return;
            }
            auto *authStore = m_env.authStore();
            m_log->info("routeURL (async): authStore present = {}", authStore != nullptr);
            // Holds the logger by value and not this, because it may run after a background job,
            // when the router may be gone. It runs directly when there is no store, and a failed
            // callback is followed by it as well.
            auto returned = [log = m_log] { log->info("routeURL (async): handleCallback returned"); };
            if (authStore) {
                // The store waits for its backend, so the call runs off the main thread.
                m_env.backgroundJobs().run(
                    [authStore, full, log = m_log] {
                        // The address came from outside; nothing it causes may leave the pool.
                        try {
                            authStore->handleCallback(full);
                        } catch (const std::exception &error) {
                            log->error("routeURL (async): handleCallback failed: {}",
                                       Private{std::string(error.what())});
                        }
                    },
                    std::move(returned));
            } else {
                returned();
            }
        });
        return;
    case AppURLRoute::Billing:
        m_log->info("routeURL: billing callback {}", url.loggable());
        m_env.mainQueue().post([this, token = m_tokens.token()] {
            if (!token.isAlive()) {
                return;
            }
            // With nobody signed in there is no account to ask about, so the return from checkout
            // ends here. The empty completion means that nothing here waits for the refresh.
            if (const auto &session = m_env.authState().session()) {
                m_env.cloud().refreshUsage(*session, [] {});
            }
        });
        return;
    case AppURLRoute::Ignored:
        m_log->info("ignoring URL with host {}", lowercasedHost(url.host().value_or("")));
        return;
    }
    SAYVELO_UNREACHABLE("unknown route");
}

} // namespace sayvelo
