// The main thread's mirror of the signed-in session.
#pragma once

#include "App/AccountServices.hpp"

#include <Core/Assert.hpp>

#include <functional>
#include <optional>

namespace sayvelo {

/// The session windows show; observers hear only real changes. Main thread only; owned by the
/// `AppEnvironment`.
class AccountState {
public:
    explicit AccountState(std::optional<AccountSession> initial = std::nullopt);

    const std::optional<AccountSession> &session() const;
    void seed(std::optional<AccountSession> session);
    /// Takes the change's session, or none for a sign-out.
    void apply(const AccountChange &change);
    /// Replaces the one observer; an empty function removes it.
    void setOnChanged(std::function<void()> observer);

private:
    void set(std::optional<AccountSession> session);

    std::optional<AccountSession> m_session;
    std::function<void()> m_onChanged;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
