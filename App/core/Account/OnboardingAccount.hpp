// What the wizard's two account steps share: the auth services and the address being confirmed.
#pragma once

#include <optional>
#include <string>

namespace sayvelo {

class AuthState;
class AuthStore;
class ThreadPool;

/// Borrowed services (all outlive the wizard) and the one value the sign-in step hands to the
/// verification step. Main thread only; owned by the wizard's sheet.
struct OnboardingAccount {
    AuthStore &authStore;
    AuthState &authState;
    /// Where the blocking auth calls run.
    ThreadPool &pool;
    /// The backend's address, for the link to its dashboard.
    std::optional<std::string> supabaseURL;
    /// The address the confirmation e-mail went to, set by the sign-in step.
    std::string verificationEmail;
};

} // namespace sayvelo
