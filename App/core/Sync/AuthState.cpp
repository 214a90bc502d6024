// The session mirror: change detection and observer calls.
#include "Sync/AuthState.hpp"

#include <vector>

namespace sayvelo {

AuthState::AuthState(std::optional<AuthSession> initial) : m_session(std::move(initial)) {}

void AuthState::seed(std::optional<AuthSession> session)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Goes through the same comparison as `apply`, so seeding with the session already held tells
    // nobody.
    store(std::move(session));
}

void AuthState::apply(const AuthChange &change)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    store(change.session());
}

const std::optional<AuthSession> &AuthState::session() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // This refers to the member itself, so what a caller sees through it changes with the next
    // `store`.
    return m_session;
}

std::optional<std::string> AuthState::email() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_session ? m_session->email : std::nullopt;
}

bool AuthState::isSignedIn() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_session.has_value();
}

AuthState::ObserverId AuthState::addObserver(std::function<void()> observer)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Ids only count up and are not handed out again after a removal, so an old id cannot remove a
    // later observer.
    const ObserverId id = m_nextObserverId++;
    m_observers.emplace(id, std::move(observer));
    return id;
}

void AuthState::removeObserver(ObserverId id)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_observers.erase(id);
}

void AuthState::store(std::optional<AuthSession> session)
{
    // Compared before the move, which would leave `session` unfit to compare. The new value is in
    // place before the observers run, so they read it from `session`.
    const bool changed = m_session != session;
    m_session = std::move(session);
    if (!changed) {
        return;
    }
    // A copy, so an observer may remove itself or others while being told.
    std::vector<std::function<void()>> observers;
    // An observer removed during this round is still called once from the copy; one added waits
    // for the next change.
    for (const auto &[id, observer] : m_observers) {
        observers.push_back(observer);
    }
    for (const auto &observer : observers) {
        observer();
    }
}

} // namespace sayvelo
