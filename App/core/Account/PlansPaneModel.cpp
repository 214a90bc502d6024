// The plan table, the card actions and the checkout and portal requests.
#include "Account/PlansPaneModel.hpp"

#include "Settings/AboutLinks.hpp"
#include "Shell/SidebarText.hpp"
#include "Sync/AuthState.hpp"

namespace sayvelo {

// Builds the plan cards from the cloud's usage record and turns a press on a card's button into a
// page in the browser. `perform` dispatches to one of three handlers; upgrading and managing both
// need a session and meet in `openPage`, whose reply brings either the address to open or an error
// to show. Changes to the cloud's record and to the model's own working and error state reach the
// pane through one observer list, so it reads everything again after each notice.
PlansPaneModel::PlansPaneModel(CloudAccount &cloud, AuthState &authState, std::string websiteURL,
                               OpenURL openURL)
    : m_cloud(cloud), m_authState(authState), m_websiteURL(std::move(websiteURL)),
      m_openURL(std::move(openURL))
{
    // The callback holds a bare `this`, so it must be removed in the destructor, and the cloud has
    // to outlive the model for that removal to work.
    m_cloudObserver = m_cloud.addObserver([this] { notify(); });
}

PlansPaneModel::~PlansPaneModel()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_cloud.removeObserver(m_cloudObserver);
}

std::vector<Plan> PlansPaneModel::plans() const
{
    // Without a usage record the Free card counts as current, signed in or not. The comparison is
    // exact: a plan of "Pro" or "team" marks no card at all, as Team's flag is fixed to false.
    const std::string current = m_cloud.usage() ? m_cloud.usage()->plan : std::string("free");
    return {
        Plan{"free",
             "Free",
             "$0",
             "forever",
             {"Cloud chat with gpt-4.1-mini \u2014 5,000 tokens / day",
              "Cloud transcription with Whisper \u2014 10 min / day",
              "Unlimited notes stored locally"},
             current == "free",
             PlanKind::Free},
        Plan{"pro",
             "Pro",
             "$19",
             "per month",
             {"5,000,000 tokens / month (\u22485 M words of chat)",
              "Unlimited Whisper transcription",
              "Streaming transcription (Deepgram / AssemblyAI) \u2014 coming soon",
              "Priority support"},
             current == "pro",
             PlanKind::Pro},
        Plan{"team",
             "Team",
             "Contact",
             "for pricing",
             {"Everything in Pro", "Shared dictionaries + team prompts", "SSO + audit log"},
             false,
             PlanKind::Team},
    };
}

std::optional<PlanAction> PlansPaneModel::action(const Plan &plan)
{
    switch (plan.kind) {
    case PlanKind::Free:
        return std::nullopt;
    case PlanKind::Pro:
        if (plan.isCurrent) {
            return PlanAction{shellText("Manage subscription"),
                              PlanAction::Kind::ManageSubscription};
        }
        return PlanAction{shellText("Upgrade to Pro"), PlanAction::Kind::Upgrade};
    case PlanKind::Team:
        return PlanAction{shellText("Contact sales"), PlanAction::Kind::ContactSales};
    }
    // Reached only with a value outside the enumeration, since every case above returns.
    SAYVELO_UNREACHABLE("every plan kind has its action");
}

std::string PlansPaneModel::footnote() const
{
    return m_cloud.usage() ? shellText("Billing runs through Stripe. Upgrades take effect immediately.")
                           : shellText("Sign in to see your plan and manage billing.");
}

void PlansPaneModel::perform(PlanAction::Kind kind)
{
    // Contacting sales is held back too while a request runs, although it sends none itself.
    if (m_isWorking) {
        return;
    }
    switch (kind) {
    case PlanAction::Kind::Upgrade:
        startUpgrade();
        return;
    case PlanAction::Kind::ManageSubscription:
        manageSubscription();
        return;
    case PlanAction::Kind::ContactSales:
        contactSales();
        return;
    }
    SAYVELO_UNREACHABLE("every plan action is handled");
}

void PlansPaneModel::startUpgrade()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const auto session = m_authState.session();
    if (!session) {
        m_errorMessage = shellText("Sign in with Google first \u2014 we need to link the "
                                   "subscription to your Sayvelo account.");
        notify();
        return;
    }
    openPage(true, *session);
}

void PlansPaneModel::manageSubscription()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    const auto session = m_authState.session();
    if (!session) {
        m_errorMessage = shellText("Sign in first.");
        notify();
        return;
    }
    // Asked after the session, so somebody signed out is told to sign in rather than that no
    // subscription exists. A missing record and a record without a Stripe customer give the same
    // text.
    if (!m_cloud.usage() || !m_cloud.usage()->hasStripeCustomer) {
        m_errorMessage = shellText("No active subscription found.");
        notify();
        return;
    }
    openPage(false, *session);
}

void PlansPaneModel::contactSales()
{
    std::string site = m_websiteURL;
    // Trailing slashes go first so that joining "/team" leaves a single slash: a site ending in
    // "//" still ends in "/team". The emptiness test comes before `back()`, which is undefined on
    // an empty string.
    while (!site.empty() && site.back() == '/') {
        site.pop_back();
    }
    const AboutLink link = AboutLinks::make("Contact sales", site + "/team");
    if (link.destination && m_openURL) {
        m_openURL(*link.destination);
    }
}

void PlansPaneModel::openPage(bool checkout, const AuthSession &session)
{
    // The old error is cleared and the working state announced before the request starts. A reply
    // that came at once would then still have the last word on both.
    m_errorMessage.reset();
    m_isWorking = true;
    notify();
    auto done = [this, token = m_tokens.token()](Outcome<std::string, CloudError> outcome) {
        // The token is a captured copy and is tested before any member is touched, because `this`
        // may no longer exist when the reply arrives.
        if (!token.isAlive()) {
            (void)outcome.hasValue();
            return;
        }
        if (outcome.hasValue()) {
            if (m_openURL) {
                m_openURL(outcome.value());
            }
        } else {
            m_errorMessage = outcome.error().userMessage();
        }
        // Cleared after success and failure alike, otherwise `perform` would ignore every later
        // press. The page opens before this, so a press made during `m_openURL` is still ignored.
        m_isWorking = false;
        notify();
    };
    if (checkout) {
        m_cloud.startCheckout(session, std::move(done));
    } else {
        m_cloud.openBillingPortal(session, std::move(done));
    }
}

PlansPaneModel::ObserverId PlansPaneModel::addObserver(std::function<void()> observer)
{
    return m_observers.add(std::move(observer));
}

void PlansPaneModel::removeObserver(ObserverId id)
{
    m_observers.remove(id);
}

void PlansPaneModel::notify()
{
    m_observers.notify();
}

} // namespace sayvelo
