// The session mirror and the change names logs show.
#include "App/AccountState.hpp"

namespace sayvelo {

// Keeps an optional session and tells one observer when it really changes. The constructor stores
// its value without a notification; later seeds and account changes both go through set, which
// compares, stores and then calls the observer. caseName turns a change's kind into a fixed word
// for logs.
std::string_view caseName(AccountChange::Kind kind)
{
    switch (kind) {
    case AccountChange::Kind::SignedIn:
        return "signedIn";
    case AccountChange::Kind::TokenRefreshed:
        return "tokenRefreshed";
    case AccountChange::Kind::UserUpdated:
        return "userUpdated";
    case AccountChange::Kind::SignedOut:
        return "signedOut";
    }
    SAYVELO_UNREACHABLE("unknown account change");
}

AccountState::AccountState(std::optional<AccountSession> initial) : m_session(std::move(initial)) {}

const std::optional<AccountSession> &AccountState::session() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_session;
}

void AccountState::seed(std::optional<AccountSession> session)
{
    set(std::move(session));
}

// A sign-out clears the mirror even when the change carries a session.
void AccountState::apply(const AccountChange &change)
{
    set(change.kind == AccountChange::Kind::SignedOut ? std::nullopt : change.session);
}

void AccountState::setOnChanged(std::function<void()> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onChanged = std::move(observer);
}

void AccountState::set(std::optional<AccountSession> session)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Seeding an equal session again stops here, so the observer is not called a second time.
    if (session == m_session) {
        return;
    }
    m_session = std::move(session);
    // The new value is already stored, so an observer that calls session() reads it.
    if (m_onChanged) {
        m_onChanged();
    }
}

} // namespace sayvelo
