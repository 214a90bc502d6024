// The Account pane: who is signed in, how sync is doing, and the sign-in form.
#pragma once

#include "App/AccountServices.hpp"
#include "Shell/ObserverList.hpp"
#include "Sync/AuthState.hpp"

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>
#include <SyncKit/SyncStatus.hpp>

#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class AuthStore;
class MainQueue;
class SyncStatusFeed;
class SyncStatusListener;
class ThreadPool;

/// The tone of a status badge, in the design system's order.
enum class BadgeTone { Positive, Warning, Negative, Neutral };

/// What the pane reads. `authStore` and `syncEngine` are null when the account backend is not
/// configured; `statusFeed` is the engine's status feed (null when it offers none). All outlive
/// the model.
struct AccountPaneSources {
    AuthStore *authStore = nullptr;
    AccountSync *syncEngine = nullptr;
    SyncStatusFeed *statusFeed = nullptr;
    AuthState &authState;
};

/// The pane's state and actions. The body follows the auth state; the badge follows the sync
/// status feed while the pane is shown (`appeared` to `disappeared`). Sign-in, Google sign-in
/// and sign-out run on the pool, one at a time (`isBusy`), and their outcome comes back on the
/// main queue while the model lives. A Google sign-in counts as complete when the auth store
/// holds a session once the browser flow returns. Main thread only; owned by the pane's widget.
class AccountPaneModel {
public:
    enum class Body { NotConfigured, SignedIn, SignIn };
    using ObserverId = ObserverList<>::Id;

    AccountPaneModel(AccountPaneSources sources, MainQueue &mainQueue, ThreadPool &pool);
    ~AccountPaneModel();
    AccountPaneModel(const AccountPaneModel &) = delete;
    AccountPaneModel &operator=(const AccountPaneModel &) = delete;

    /// Not configured without an auth store or a sync engine; signed in for a session with an
    /// e-mail address; otherwise the sign-in form.
    Body body() const;
    /// The signed-in address of the signed-in body; empty otherwise.
    std::string signedInEmail() const;

    /// The avatar's letters: as the sidebar's, except that an address with a single piece
    /// between its full stops takes the first two characters of that piece (".jane" gives "JA").
    static std::string initials(const std::string &email);

    const SyncStatus &syncStatus() const { return m_syncStatus; }
    /// "Syncing 3 pending…", "Error: <reason>", "Synced", "Offline".
    static std::string statusLabel(const SyncStatus &status);
    static BadgeTone statusTone(const SyncStatus &status);

    const std::string &email() const { return m_email; }
    const std::string &password() const { return m_password; }
    void setEmail(std::string email);
    void setPassword(std::string password);
    bool isBusy() const { return m_isBusy; }
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    /// Not busy, an "@" in the address and a password of at least 6 characters.
    bool canSignIn() const;

    /// Starts following the sync status (the current one first); a running subscription is
    /// cancelled first. Nothing without a status feed.
    void appeared();
    /// Stops following the sync status; the badge keeps the last status.
    void disappeared();

    /// Each starts only when not busy and, for `signIn`, when `canSignIn`.
    void signIn();
    void googleSignIn();
    void signOut();
    /// Asks the sync engine for a push pass; no busy flag, no message.
    void syncNow();

    /// Called after any real change of what the pane shows.
    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    template <typename Call, typename Finish> void runBusy(Call call, Finish finish);
    void notify();

    AccountPaneSources m_sources;
    MainQueue &m_mainQueue;
    ThreadPool &m_pool;
    SyncStatus m_syncStatus = SyncStatus::offline();
    std::string m_email;
    std::string m_password;
    bool m_isBusy = false;
    std::optional<std::string> m_errorMessage;
    AuthState::ObserverId m_authObserver = 0;
    ObserverList<> m_observers;
    std::unique_ptr<SyncStatusListener> m_listener;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
