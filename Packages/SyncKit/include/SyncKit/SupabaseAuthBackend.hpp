// The sign-in backend of the running application, over our auth service client.
#pragma once

#include "SyncKit/AuthBackend.hpp"
#include "SyncKit/AuthError.hpp"

#include <Core/Log.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sayvelo {

class GoTrueClient;
class OAuthBrowserBridge;
struct GoTrueEvent;

/// Turns the client's sessions into `AuthSession`s, its auth events into `AuthChange`s (newest
/// 16 kept until the store reads them) and its failures into `AuthError`s, and runs the browser
/// sign-in through the bridge with a 300-second limit. Holds no session of its own. No token,
/// code or e-mail address reaches the log in clear. Any thread; a listener thread of its own
/// follows the client's events from construction to destruction. Owned by the auth store;
/// shares the client and the bridge.
class SupabaseAuthBackend final : public AuthBackend {
public:
    static constexpr std::chrono::seconds kBrowserSignInLimit{300};

    /// Throws `std::system_error` when the kernel refuses the listener thread.
    SupabaseAuthBackend(std::shared_ptr<GoTrueClient> client,
                        std::shared_ptr<OAuthBrowserBridge> bridge);
    /// Stops the listener and ends `changes`.
    ~SupabaseAuthBackend() override;

    std::shared_ptr<Channel<AuthChange>> changes() override { return m_changes; }
    std::optional<AuthSession> currentSession() override;
    std::optional<AuthSession> signUp(const std::string &email,
                                      const std::string &password) override;
    AuthSession signIn(const std::string &email, const std::string &password) override;
    void signInWithOAuth(const OAuthProvider &provider,
                         const std::optional<std::string> &scopes) override;
    void handleCallback(const std::string &url) override;
    void signOut() override;

    /// The change an auth event gives, or none when it is dropped.
    static std::optional<AuthChange> translate(const GoTrueEvent &event);
    /// The sign-in error a failure of a sign-in request maps to.
    static AuthError mapError(const std::exception &failure);

private:
    void listen(std::stop_token stop);

    const std::shared_ptr<GoTrueClient> m_client;
    const std::shared_ptr<OAuthBrowserBridge> m_bridge;
    const Logger m_log;
    const std::shared_ptr<Channel<AuthChange>> m_changes;
    std::jthread m_listener;
};

} // namespace sayvelo
