// The Account pane's body choice, status badge, form and actions.
#include "Account/AccountPaneModel.hpp"

#include "Account/AuthTexts.hpp"
#include "Shell/SidebarText.hpp"
#include "Shell/SyncStatusFeed.hpp"

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextFormat.hpp>
#include <SyncKit/AuthStore.hpp>

#include <vector>

namespace sayvelo {

// Holds the state behind an account screen and runs its sign-in, Google sign-in and sign-out calls
// on a thread pool. Each action hands runBusy a worker part and a main-queue part; runBusy keeps
// the busy flag around them and drops the answer if the model has died meanwhile. Who is signed in
// is not stored here: it is read from the shared auth state, whose changes are passed on to this
// model's own observers. Sync status comes through a listener that appeared creates and
// disappeared drops.
AccountPaneModel::AccountPaneModel(AccountPaneSources sources, MainQueue &mainQueue,
                                   ThreadPool &pool)
    : m_sources(sources), m_mainQueue(mainQueue), m_pool(pool)
{
    m_authObserver = m_sources.authState.addObserver([this] { notify(); });
}

// The observer added in the constructor holds a bare `this`, and the auth state outlives the
// model, so without this removal its next change would call into a destroyed object.
AccountPaneModel::~AccountPaneModel()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_sources.authState.removeObserver(m_authObserver);
}

AccountPaneModel::Body AccountPaneModel::body() const
{
    // Tested before the session, so an address in the auth state does not bring up the signed-in
    // body while either service is null.
    if (!m_sources.authStore || !m_sources.syncEngine) {
        return Body::NotConfigured;
    }
    return m_sources.authState.email() ? Body::SignedIn : Body::SignIn;
}

std::string AccountPaneModel::signedInEmail() const
{
    // The dereference relies on body() answering SignedIn only when the auth state has an address.
    return body() == Body::SignedIn ? *m_sources.authState.email() : std::string();
}

std::string AccountPaneModel::initials(const std::string &email)
{
    // Takes the first run of characters that are not "@": "jane.doe@x" and "@jane.doe@x" both give
    // "jane.doe". Without a closing "@" the length is far too large and substr stops at the end of
    // the string.
    const auto at = email.find_first_not_of('@');
    const std::string local =
        at == std::string::npos ? std::string() : email.substr(at, email.find('@', at) - at);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // With ".jane" the first round finds an empty piece and skips it, the second takes "jane", and
    // start becomes 6, past the size of 5. An empty local part makes one round and yields no
    // piece.
    while (start <= local.size()) {
        const auto end = std::min(local.find('.', start), local.size());
        if (end > start) {
            pieces.push_back(local.substr(start, end - start));
        }
        start = end + 1;
    }
    // Two or more pieces send the whole address to the shared helper; a single one is sent without
    // its full stops, so they cannot affect its letters.
    if (pieces.size() >= 2) {
        return initialsFromEmail(email);
    }
    return initialsFromEmail(pieces.empty() ? std::string() : pieces.front());
}

std::string AccountPaneModel::statusLabel(const SyncStatus &status)
{
    switch (status.kind()) {
    case SyncStatus::Kind::Syncing:
        return formatText(L10n::Account::syncSyncing(), {status.pending()});
    case SyncStatus::Kind::Error:
        return formatText(L10n::Account::syncError(), {status.reason()});
    case SyncStatus::Kind::Idle:
        return L10n::Account::syncIdle();
    case SyncStatus::Kind::Offline:
        return L10n::Account::syncOffline();
    }
    SAYVELO_UNREACHABLE("every sync status has a label");
}

// Offline is neutral like a running sync, not negative; this mapping does not give Warning.
BadgeTone AccountPaneModel::statusTone(const SyncStatus &status)
{
    switch (status.kind()) {
    case SyncStatus::Kind::Syncing:
    case SyncStatus::Kind::Offline:
        return BadgeTone::Neutral;
    case SyncStatus::Kind::Error:
        return BadgeTone::Negative;
    case SyncStatus::Kind::Idle:
        return BadgeTone::Positive;
    }
    SAYVELO_UNREACHABLE("every sync status has a tone");
}

void AccountPaneModel::setEmail(std::string email)
{
    // An unchanged value notifies nobody, so an observer that writes the same text back does not
    // start an endless round.
    if (email != m_email) {
        m_email = std::move(email);
        notify();
    }
}

void AccountPaneModel::setPassword(std::string password)
{
    if (password != m_password) {
        m_password = std::move(password);
        notify();
    }
}

bool AccountPaneModel::canSignIn() const
{
    return !m_isBusy && AuthTexts::hasSubmittableCredentials(m_email, m_password);
}

void AccountPaneModel::appeared()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_listener.reset();
    if (!m_sources.statusFeed) {
        return;
    }
    // The callback holds a bare `this`, which is why the model owns the listener and drops it in
    // disappeared or on destruction.
    m_listener = std::make_unique<SyncStatusListener>(
        m_mainQueue, *m_sources.statusFeed, [this](const SyncStatus &status) {
            // A repeated status is swallowed. The model starts as offline, so a first report of
            // offline causes no notification.
            if (status != m_syncStatus) {
                m_syncStatus = status;
                notify();
            }
        });
}

void AccountPaneModel::disappeared()
{
    m_listener.reset();
}

// Expects the caller to have checked that nothing is running. `call` runs on a pool thread and
// must work on captured copies, not on members; `finish` runs on the main queue and may change the
// model.
template <typename Call, typename Finish> void AccountPaneModel::runBusy(Call call, Finish finish)
{
    m_errorMessage.reset();
    m_isBusy = true;
    notify();
    m_pool.postTaskAndReply(std::move(call), m_mainQueue,
                            [this, token = m_tokens.token(),
                             finish = std::move(finish)](auto result) mutable {
                                // The token must be tested before anything reached through `this`,
                                // since the model may have been destroyed while the call ran.
                                if (!token.isAlive()) {
                                    return;
                                }
                                // The outcome is stored before the flag falls, so one notification
                                // shows observers the message and the idle state together.
                                finish(std::move(result));
                                m_isBusy = false;
                                notify();
                            });
}

void AccountPaneModel::signIn()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!m_sources.authStore || !canSignIn()) {
        return;
    }
    // The address and password are copied, so typing during the call neither changes what is sent
    // nor races with the worker.
    runBusy(
        [store = m_sources.authStore, email = m_email, password = m_password] {
            return captureAuthCall([&] { (void)store->signIn(email, password); });
        },
        [this](AuthCallResult result) {
            if (result.succeeded()) {
                // After a failure the password stays, so the form can be sent again as it is.
                m_password.clear();
            } else {
                m_errorMessage = AuthTexts::failureText(result);
            }
        });
}

void AccountPaneModel::googleSignIn()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!m_sources.authStore || m_isBusy) {
        return;
    }
    runBusy([store = m_sources.authStore] { return signInWithGoogle(*store); },
        [this](SessionCallResult result) {
            if (!result.call.succeeded()) {
                m_errorMessage = AuthTexts::failureText(result.call);
            } else if (!result.hasSession) {
                // The call ended without an error but left no session in the store, which
                // failureText would word as an empty string.
                m_errorMessage = shellText("Sign-in didn't complete. Try again, or sign in with email.");
            }
        });
}

void AccountPaneModel::signOut()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!m_sources.authStore || m_isBusy) {
        return;
    }
    runBusy(
        [store = m_sources.authStore] {
            return captureAuthCall([&] { store->signOut(); });
        },
        [this](AuthCallResult result) {
            // Does not use failureText, whose wording is for a failed sign-in. A success needs no
            // step here, since the body follows the auth state.
            if (result.authError) {
                const AuthError &error = *result.authError;
                m_errorMessage = AuthTexts::signOutFailure(
                    error.kind() == AuthError::Kind::SignOutFailed ? error.text() : error.what());
            } else if (result.otherFailure) {
                m_errorMessage = AuthTexts::signOutFailure(*result.otherFailure);
            }
        });
}

void AccountPaneModel::syncNow()
{
    if (m_sources.syncEngine) {
        // The empty callback means the end of the pass is not noted here; a change of the badge
        // comes through the status listener.
        m_sources.syncEngine->flush([] {});
    }
}

AccountPaneModel::ObserverId AccountPaneModel::addObserver(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void AccountPaneModel::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void AccountPaneModel::notify()
{
    m_observers.notify();
}

} // namespace sayvelo
