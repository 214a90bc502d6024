// The plan cards over the usage record, and checkout and portal requests to a local cloud.
#include "Account/PlansPaneModel.hpp"

#include "AccountTestSupport.hpp"
#include "CloudTestSupport.hpp"

#include <Cloud/CloudService.hpp>
#include <TestSupport/RealClock.hpp>
#include <Sync/AuthState.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using test::jsonAnswer;
using test::RecordedRequest;

// Tests a PlansPaneModel over a real cloud service that talks to a local HTTP server. The cards
// are derived from the cloud's current usage record, while perform() either refuses at once with
// an error text or sends a request and stays working until the pumped queue delivers the answer.
// Pages are not really opened: the callback collects their addresses in opened. A test therefore
// seeds session and usage, performs an action, pumps if a request went out, and compares
// addresses, error text and request count.
class PlansPaneModelTest : public ::testing::Test {
protected:
    PlansPaneModelTest()
    {
        model = std::make_unique<PlansPaneModel>(
            cloud, authState, "https://sayvelo.example/",
            [this](const std::string &url) { opened.push_back(url); });
    }

    // The plan and the Stripe flag are set independently, because a record can say "pro" and still
    // have no customer to manage.
    CloudUsage usage(std::string plan, bool stripe = false)
    {
        CloudUsage record;
        record.plan = std::move(plan);
        record.creditBalance = 250;
        record.hasStripeCustomer = stripe;
        return record;
    }

    // The default initialisers run in declaration order. The cloud service reads the server
    // address, settings, queue and pool, so it must stay below them; the model is built last, in
    // the constructor body.
    test::TestHttpServer server;
    ManualMainQueue queue;
    ThreadPool pool{2};
    SettingsStore settings{std::make_unique<InMemoryDefaultsStore>(),
                           std::make_unique<InMemoryKeychainStore>()};
    CloudService cloud{settings, std::make_unique<CurlHTTPClient>(test::realClock()), server.baseUrl(), queue, pool};
    AuthState authState;
    std::vector<std::string> opened;
    std::unique_ptr<PlansPaneModel> model;
};

// Which card is current, and the one button each card offers, for each usage record.
TEST_F(PlansPaneModelTest, CardsFollowTheUsagePlanExactly)
{
    struct Case {
        const char *name;
        std::optional<std::string> plan;
        bool freeCurrent;
        bool proCurrent;
        const char *proAction;
    };
    // Without a usage record Free counts as current, but an unknown plan leaves no card current:
    // "team" and "Pro" both give false and false, because the match is exact. The Pro card offers
    // management only when it is the current one, otherwise the upgrade.
    const Case cases[] = {
        {"no usage", std::nullopt, true, false, "Upgrade to Pro"},
        {"free", "free", true, false, "Upgrade to Pro"},
        {"pro", "pro", false, true, "Manage subscription"},
        {"team", "team", false, false, "Upgrade to Pro"},
        {"Pro in other case", "Pro", false, false, "Upgrade to Pro"},
    };
    for (const auto &c : cases) {
        cloud.setUsage(c.plan ? std::optional(usage(*c.plan)) : std::nullopt);
        const auto plans = model->plans();
        ASSERT_EQ(plans.size(), 3u);
        EXPECT_EQ(plans[0].id, "free");
        EXPECT_EQ(plans[0].isCurrent, c.freeCurrent) << c.name;
        EXPECT_EQ(plans[1].isCurrent, c.proCurrent) << c.name;
        EXPECT_FALSE(plans[2].isCurrent) << c.name;
        // The Free card has no button whether it is current or not.
        EXPECT_EQ(PlansPaneModel::action(plans[0]), std::nullopt) << c.name;
        EXPECT_EQ(PlansPaneModel::action(plans[1])->label, c.proAction) << c.name;
        EXPECT_EQ(PlansPaneModel::action(plans[2])->label, "Contact sales") << c.name;
        EXPECT_EQ(model->footnote(), c.plan ? "Billing runs through Stripe. Upgrades take effect "
                                              "immediately."
                                            : "Sign in to see your plan and manage billing.")
            << c.name;
    }
    EXPECT_EQ(model->plans()[1].perks.size(), 4u);
    EXPECT_EQ(model->plans()[2].price, "Contact");
}

TEST_F(PlansPaneModelTest, RefusalsWithoutSessionOrSubscriptionSendNothing)
{
    // Refusals are reported before perform() returns, so this test never pumps the queue.
    model->perform(PlanAction::Kind::Upgrade);
    EXPECT_EQ(model->errorMessage(), "Sign in with Google first \u2014 we need to link the "
                                     "subscription to your Sayvelo account.");
    EXPECT_FALSE(model->isWorking());
    model->perform(PlanAction::Kind::ManageSubscription);
    EXPECT_EQ(model->errorMessage(), "Sign in first.");

    // With a session the check moves on to the subscription. Neither a missing usage record nor a
    // "pro" plan without a Stripe customer is enough, so the plan name alone does not lead to the
    // portal.
    authState.seed(test::accountSession("ada@example.com"));
    model->perform(PlanAction::Kind::ManageSubscription);
    EXPECT_EQ(model->errorMessage(), "No active subscription found.");
    cloud.setUsage(usage("pro", false));
    model->perform(PlanAction::Kind::ManageSubscription);
    EXPECT_EQ(model->errorMessage(), "No active subscription found.");
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(opened.empty());
}

TEST_F(PlansPaneModelTest, CheckoutAndPortalOpenTheAnsweredPage)
{
    // The portal request takes the fallback answer, so the two different addresses show which call
    // was made.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/billing/checkout") {
            return jsonAnswer(R"({"url": "https://checkout.example.com/c/1"})");
        }
        return jsonAnswer(R"({"url": "https://billing.example.com/p/1"})");
    });
    authState.seed(test::accountSession("ada@example.com"));
    model->perform(PlanAction::Kind::Upgrade);
    // The flag is set inside perform(), before any answer can have been delivered, which is what
    // blocks the press below.
    EXPECT_TRUE(model->isWorking());
    // Every button is disabled meanwhile: a second press does nothing.
    model->perform(PlanAction::Kind::ContactSales);
    ASSERT_TRUE(queue.runUntil([&] { return !model->isWorking(); }));
    // The record now needs the Stripe customer, or the portal call would be refused without a
    // request.
    cloud.setUsage(usage("pro", true));
    model->perform(PlanAction::Kind::ManageSubscription);
    ASSERT_TRUE(queue.runUntil([&] { return !model->isWorking(); }));
    // Contacting sales sends no request, so its page is there at once and there is nothing to wait
    // for.
    model->perform(PlanAction::Kind::ContactSales);
    // Exactly three pages in this order: had the press during checkout counted, the team page
    // would have come first.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://checkout.example.com/c/1",
                                                "https://billing.example.com/p/1",
                                                "https://sayvelo.example/team"}));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
}

TEST_F(PlansPaneModelTest, FailedCheckoutShowsTheCloudsTextAndEnablesTheButtonsAgain)
{
    // The queued answers are used in order, one for each upgrade below: first an error status,
    // then valid JSON that lacks the url.
    server.enqueue(jsonAnswer(R"({"error":"stripe down"})", 502));
    server.enqueue(jsonAnswer(R"({"nope": true})"));
    authState.seed(test::accountSession("ada@example.com"));
    model->perform(PlanAction::Kind::Upgrade);
    ASSERT_TRUE(queue.runUntil([&] { return !model->isWorking(); }));
    EXPECT_EQ(model->errorMessage(), "Cloud proxy returned 502: {\"error\":\"stripe down\"}");
    model->perform(PlanAction::Kind::Upgrade);
    // A new request clears the old error straight away, before its own answer is in.
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_TRUE(queue.runUntil([&] { return !model->isWorking(); }));
    EXPECT_TRUE(model->errorMessage()->starts_with("Couldn't parse cloud response"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(PlansPaneModelTest, ContactSalesNeedsAWellFormedSite)
{
    // A separate model is needed because the site is fixed at construction. It reports to the same
    // opened list, so a page built from the malformed site would be seen there.
    PlansPaneModel broken(cloud, authState, "not a site",
                          [this](const std::string &url) { opened.push_back(url); });
    broken.contactSales();
    EXPECT_TRUE(opened.empty());
}

} // namespace
} // namespace sayvelo
