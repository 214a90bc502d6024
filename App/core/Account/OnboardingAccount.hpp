// What the wizard's two account steps share: the auth services and the address being confirmed.
#pragma once

#include <Core/WeakToken.hpp>

#include <optional>
#include <string>

namespace sayvelo {

class AuthState;
class AuthStore;
class ThreadPool;

/// Borrowed services (all outlive the wizard) and the one value the sign-in step hands to the
/// verification step. Main thread only; owned by the wizard's sheet, beside the wizard's
/// coordinator, which it does not outlive.
struct OnboardingAccount {
    OnboardingAccount(AuthStore &authStore, AuthState &authState, ThreadPool &pool,
                      std::optional<std::string> supabaseURL)
        : authStore(authStore), authState(authState), pool(pool),
          supabaseURL(std::move(supabaseURL))
    {
    }

    AuthStore &authStore;
    AuthState &authState;
    /// Where the blocking auth calls run.
    ThreadPool &pool;
    /// The backend's address, for the link to its dashboard.
    std::optional<std::string> supabaseURL;
    /// The address the confirmation e-mail went to, set by the sign-in step.
    std::string verificationEmail;
    /// Lives as long as the wizard: an answer that arrives after its step has gone still moves
    /// the wizard while this lives.
    WeakTokenFactory lifetime;
};

} // namespace sayvelo
