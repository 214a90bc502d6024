// The Plans pane: the three plans, the current one, and upgrading or managing the subscription.
#pragma once

#include "App/AccountServices.hpp"
#include "Shell/ObserverList.hpp"

#include <Core/Assert.hpp>
#include <Core/WeakToken.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class AuthState;

enum class PlanKind { Free, Pro, Team };

/// One plan card. Plain value; any thread.
struct Plan {
    std::string id;
    std::string name;
    std::string price;
    std::string cadence;
    std::vector<std::string> perks;
    bool isCurrent = false;
    PlanKind kind = PlanKind::Free;
    friend bool operator==(const Plan &, const Plan &) = default;
};

/// The one button of a card: what it says and what it does. The current plan's button is drawn
/// in the secondary style, any other in the primary style.
struct PlanAction {
    enum class Kind { Upgrade, ManageSubscription, ContactSales };
    std::string label;
    Kind kind;
    friend bool operator==(const PlanAction &, const PlanAction &) = default;
};

/// Computes the cards from the cloud's usage record on every read, and runs the checkout and
/// billing-portal requests one at a time (`isWorking`), opening the page each answers with.
/// Replies are dropped once the model is gone. Main thread only; owned by the pane's widget.
class PlansPaneModel {
public:
    using ObserverId = ObserverList<>::Id;
    using OpenURL = std::function<void(const std::string &url)>;

    /// `websiteURL` is the product web site (its "/team" page is where sales are contacted);
    /// `openURL` opens an address in the default browser.
    PlansPaneModel(CloudAccount &cloud, AuthState &authState, std::string websiteURL,
                   OpenURL openURL);
    ~PlansPaneModel();
    PlansPaneModel(const PlansPaneModel &) = delete;
    PlansPaneModel &operator=(const PlansPaneModel &) = delete;

    /// Free, Pro, Team; the current one is the usage record's plan ("free" without a record),
    /// compared exactly.
    std::vector<Plan> plans() const;
    /// None for Free; "Upgrade to Pro" or "Manage subscription" for Pro; "Contact sales" for Team.
    static std::optional<PlanAction> action(const Plan &plan);
    /// The group's footnote: billing words with a usage record, a sign-in hint without.
    std::string footnote() const;

    bool isWorking() const { return m_isWorking; }
    const std::optional<std::string> &errorMessage() const { return m_errorMessage; }

    /// Runs the action of a card's button; nothing while working.
    void perform(PlanAction::Kind kind);
    void startUpgrade();
    void manageSubscription();
    /// Opens the web site's "/team" page when that is a well-formed address.
    void contactSales();

    ObserverId addObserver(std::function<void()> observer);
    void removeObserver(ObserverId id);

private:
    void openPage(bool checkout, const AuthSession &session);
    void notify();

    CloudAccount &m_cloud;
    AuthState &m_authState;
    std::string m_websiteURL;
    OpenURL m_openURL;
    bool m_isWorking = false;
    std::optional<std::string> m_errorMessage;
    CloudAccount::ObserverId m_cloudObserver = 0;
    ObserverList<> m_observers;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
