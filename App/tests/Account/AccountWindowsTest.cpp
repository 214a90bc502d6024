// The account screens as a user sees them: each body and face drawn, and clicks reaching the
// models, on the offscreen platform.
#include "Account/AccountPane.hpp"
#include "Account/AccountPopovers.hpp"
#include "Account/AccountSteps.hpp"
#include "Account/AnchoredPopover.hpp"
#include "Account/ModeSwitcherPopover.hpp"
#include "Account/PlansPane.hpp"
#include "Account/ProfilePopover.hpp"
#include "Main/MainDetail.hpp"
#include "Main/MainShell.hpp"
#include "Main/MainSidebar.hpp"
#include "Main/ModeRow.hpp"
#include "Main/ProfileBlock.hpp"

#include "AccountTestSupport.hpp"
#include "ShellTestDoubles.hpp"
#include "WindowTestSupport.hpp"

#include <Settings/SettingsWorker.hpp>

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/StatusBadge.hpp>
#include <DesignSystem/TesmarField.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Draws the account widgets offscreen, presses their controls with simulated input and checks the
// labels and models that result. Each fixture owns one AuthState that its widgets share, and
// seeding it stands in for a completed sign-in. Work that ends on the main queue is run by the
// tests themselves through runUntil, so state set during a click can be checked before its answer
// arrives. Widgets are found by object name and type, and both must match or the lookup gives
// null.
template <typename T> T *child(QWidget &parent, const char *name)
{
    return parent.findChild<T *>(QString::fromLatin1(name));
}

// Holds the objects that the widgets under test are given. Locals of a test body are destroyed
// before the fixture's members, so a widget built in a test goes away before the queue, pool and
// state it was handed.
class AccountWindowsTest : public ::testing::Test {
protected:
    // Leaves the size alone when none is given, because a default QSize is invalid. The widget is
    // activated before the animation clock moves, and the clock moves before the picture is taken,
    // so that animations started by showing the widget have advanced by 0.5 in the capture.
    void shoot(QWidget &widget, const char *name, QSize size = {})
    {
        if (size.isValid()) {
            widget.resize(size);
        }
        test::activate(widget);
        test::testAnimationClock().advance(0.5);
        test::saveScreenshot(widget, QString::fromLatin1(name));
    }

    ManualMainQueue queue;
    ThreadPool pool{1};
    AuthState authState;
    test::CountingSync sync;
    test::ScriptedStatusFeed feed;
};

// Uses two panes. The first gets null for the store, the sync engine and the feed, and must report
// NotConfigured; the second gets all three and is taken from the empty form through a refused
// sign-in to the signed-in body and a sync error.
TEST_F(AccountWindowsTest, AccountPaneShowsEachBody)
{
    InMemoryAuthHandlers handlers;
    // Takes the place of the server's answer: this error is what later appears as the formError
    // text.
    handlers.signIn = [](const std::string &, const std::string &) -> AuthSession {
        throw AuthError::invalidCredentials();
    };
    auto store = test::memoryAuthStore(handlers);

    AccountPane notConfigured(AccountPaneSources{nullptr, nullptr, nullptr, authState}, queue, pool);
    EXPECT_EQ(notConfigured.model().body(), AccountPaneModel::Body::NotConfigured);
    // isVisibleTo tells whether the child would be visible if the pane were shown. That makes the
    // check valid here, before shoot has activated the pane.
    EXPECT_FALSE(child<QWidget>(notConfigured, "signInForm")->isVisibleTo(&notConfigured));
    EXPECT_FALSE(child<QWidget>(notConfigured, "signedIn")->isVisibleTo(&notConfigured));
    shoot(notConfigured, "account-pane-not-configured", {640, 520});

    AccountPane pane(AccountPaneSources{store.get(), &sync, &feed, authState}, queue, pool);
    shoot(pane, "account-pane-sign-in", {640, 520});
    auto *email = child<TesmarField>(pane, "email");
    auto *password = child<TesmarField>(pane, "password");
    auto *signIn = child<PillButton>(pane, "signIn");
    // An empty form can't be submitted. The typed values are enough to enable the button: the
    // address has an at sign and "secret1" has seven characters, one more than the six required.
    EXPECT_FALSE(signIn->isEnabled());
    QTest::keyClicks(email, QStringLiteral("ada@example.com"));
    QTest::keyClicks(password, QStringLiteral("secret1"));
    EXPECT_TRUE(signIn->isEnabled());
    QTest::mouseClick(signIn, Qt::LeftButton);
    // Checked before the queue is run, so the busy state must be set during the click itself. It
    // disables the Google button as well, which keeps a second request from being started there
    // while the first is open.
    EXPECT_FALSE(signIn->isEnabled());
    EXPECT_FALSE(child<PillButton>(pane, "google")->isEnabled());
    ASSERT_TRUE(queue.runUntil([&] { return !pane.model().isBusy(); }));
    EXPECT_EQ(child<QLabel>(pane, "formError")->text(), QStringLiteral("Invalid email or password."));
    shoot(pane, "account-pane-sign-in-error", {640, 520});

    // Signed in: the profile, the badge following the feed, and the failure text kept.
    authState.seed(test::accountSession("ada.lovelace@example.com"));
    // Wait for the pane's subscription before publishing, so that the idle status has a listener.
    ASSERT_TRUE(queue.runUntil([&] { return feed.openSubscriptions() == 1; }));
    feed.publish(SyncStatus::idle());
    ASSERT_TRUE(queue.runUntil([&] { return pane.model().syncStatus() == SyncStatus::idle(); }));
    EXPECT_TRUE(child<QWidget>(pane, "signedIn")->isVisibleTo(&pane));
    EXPECT_EQ(child<QLabel>(pane, "accountEmail")->text(), QStringLiteral("ada.lovelace@example.com"));
    EXPECT_EQ(child<StatusBadge>(pane, "syncBadge")->text(), QStringLiteral("Synced"));
    EXPECT_TRUE(child<QLabel>(pane, "sessionError")->isVisibleTo(&pane));
    // CountingSync counts and completes inside the flush call, so the result can be checked right
    // after the click without running the queue.
    QTest::mouseClick(child<PillButton>(pane, "syncNow"), Qt::LeftButton);
    EXPECT_EQ(sync.flushes, 1);
    shoot(pane, "account-pane-signed-in", {640, 520});

    // The same subscription now carries a failure; the wait compares only the kind, and the badge
    // must then change to its negative tone.
    feed.publish(SyncStatus::error("notes: 503 Service Unavailable"));
    ASSERT_TRUE(queue.runUntil([&] { return pane.model().syncStatus().kind() == SyncStatus::Kind::Error; }));
    EXPECT_EQ(child<StatusBadge>(pane, "syncBadge")->tone(), StatusBadge::Tone::Negative);
    shoot(pane, "account-pane-sync-error", {640, 520});
}

// Takes one pane through three states: signed out, where the free plan is the current one; an
// upgrade that is refused for want of a sign-in; and a usage report that makes the pro plan
// current.
TEST_F(AccountWindowsTest, PlansPaneMarksTheCurrentPlanAndShowsRefusals)
{
    UnconnectedCloudAccount cloud;
    std::vector<std::string> opened;
    PlansPane pane(cloud, authState, "https://sayvelo.example",
                   [&](const std::string &url) { opened.push_back(url); });
    shoot(pane, "plans-pane-signed-out", {640, 760});
    auto *free = child<QWidget>(pane, "plan-free");
    // Signed out counts as being on the free plan, so its card carries the badge and has no button
    // to press.
    EXPECT_NE(free->findChild<StatusBadge *>(QStringLiteral("currentBadge")), nullptr);
    EXPECT_EQ(free->findChild<PillButton *>(QStringLiteral("planAction")), nullptr);

    auto *upgrade = child<QWidget>(pane, "plan-pro")->findChild<PillButton *>("planAction");
    QTest::mouseClick(upgrade, Qt::LeftButton);
    // A widget given to deleteLater stays among its parent's children until its DeferredDelete
    // event is handled. Sending those events now keeps the lookups that follow from finding a card
    // that has already been replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(child<QLabel>(pane, "plansError")->text().startsWith("Sign in with Google first"));
    // Looked up only after the deletions have run. Do the same for any card used after a change,
    // since a pointer taken earlier may belong to a deleted widget.
    auto *team = child<QWidget>(pane, "plan-team")->findChild<PillButton *>("planAction");
    QTest::mouseClick(team, Qt::LeftButton);
    // The comparison covers the whole list, so it also proves that the refused upgrade opened no
    // page.
    EXPECT_EQ(opened, std::vector<std::string>{"https://sayvelo.example/team"});
    shoot(pane, "plans-pane-refusal", {640, 820});

    CloudUsage usage;
    usage.plan = "pro";
    usage.hasStripeCustomer = true;
    // The new usage has to rebuild or update the cards by itself; the test makes no other call on
    // the pane. A pro plan with a Stripe customer turns the pro card's button into one for
    // managing the subscription.
    cloud.setUsage(usage);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *pro = child<QWidget>(pane, "plan-pro");
    EXPECT_EQ(pro->findChild<PillButton *>("planAction")->title(), QStringLiteral("Manage subscription"));
    EXPECT_NE(pro->findChild<StatusBadge *>(QStringLiteral("currentBadge")), nullptr);
    shoot(pane, "plans-pane-pro", {640, 820});
}

// Adds what a shell and its popovers need on top of the account fixture. The settings, cloud
// account and updates stay owned here, and each shell is a local of its test, so it is destroyed
// first.
class PopoverWindowsTest : public AccountWindowsTest {
protected:
    ShellContext context()
    {
        return ShellContext{queue, pool, *settings, authState, cloud, updates, nullptr, {}};
    }

    std::unique_ptr<SettingsStore> settings = test::makeMemorySettings();
    UnconnectedCloudAccount cloud;
    test::FakeUpdates updates;
};

// Follows a switch from Cloud Mode to local from the click in the sidebar to its end. The alert is
// left unanswered until the popover has been closed and destroyed, because the switch must not
// depend on the popover being open.
TEST_F(PopoverWindowsTest, ModePopoverOpensFromTheSidebarAndSwitchesAfterTheAlert)
{
    MainShell shell(context(), MainScreens{});
    // The alert is replaced by a callback that only stores the reply function, which lets the test
    // choose when the user answers.
    std::function<void(bool)> answer;
    auto *popovers = new AccountPopovers(
        shell, AccountPopoverServices{*settings, cloud, authState, queue, pool, "0.1.0"},
        [&](std::function<void(bool)> reply) { answer = std::move(reply); });
    shell.resize(1080, 720);
    test::activate(shell);
    CloudUsage usage;
    usage.plan = "pro";
    usage.creditBalance = 12500;
    cloud.setUsage(usage);
    authState.seed(test::accountSession("ada@example.com"));

    QTest::mouseClick(shell.sidebar()->findChild<ModeRow *>(), Qt::LeftButton);
    // QPointer becomes null when the popover is deleted; the check after the click elsewhere
    // relies on that.
    QPointer<AnchoredPopover> popover = popovers->popover();
    ASSERT_TRUE(popover);
    auto *button = popover->findChild<QAbstractButton *>(QStringLiteral("switchMode"));
    EXPECT_FALSE(button->isEnabled()) << "the stored mode has not been read yet";
    // The stored mode arrives through the queue, and until it does there is no known mode to
    // switch away from, so the button stays disabled.
    ASSERT_TRUE(queue.runUntil([&] { return button->isEnabled(); }));
    EXPECT_EQ(child<QLabel>(*popover, "planLabel")->text(), QStringLiteral("Pro"));
    // The balance is written without a thousands separator: 12500 gives "12500 credits".
    EXPECT_EQ(child<QLabel>(*popover, "planDetail")->text(), QStringLiteral("12500 credits"));
    test::saveScreenshot(*popover->content(), QStringLiteral("mode-popover-cloud"));
    test::saveScreenshot(shell, QStringLiteral("mode-popover-in-window"));

    QTest::mouseClick(button, Qt::LeftButton);
    // The click must already have asked for confirmation, or there would be no reply function to
    // call later.
    ASSERT_TRUE(answer);
    // A click elsewhere closes the popover; the switch still ends when the alert is answered.
    QTest::mouseClick(shell.detail(), Qt::LeftButton);
    // Runs the deletion that closing the popover has queued; without it the QPointer could still
    // be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
    // The popover is gone by now, so the rest of the switch is carried by the controller that
    // popovers->modeSwitch() returns, and not by the view.
    answer(true);
    ASSERT_TRUE(queue.runUntil([&] { return !popovers->modeSwitch().isSwitching(); }));
    // A confirmed switch has two results: false is stored for Cloud Mode, and the shell moves to
    // the Settings section.
    EXPECT_FALSE(settings->get(SettingKeys::cloudMode()));
    EXPECT_EQ(shell.model().selection(), SidebarSection::Settings);
}

// Drives the controller and its view without a shell. The section callback does nothing and the
// alert callback would say yes at once, so only the drawn face depends on the outcome.
TEST_F(PopoverWindowsTest, ModePopoverFacesLocalAndFailure)
{
    ModeSwitchController controller(
        ModeSwitchServices{*settings, cloud, authState, queue, pool, [](SidebarSection) {}},
        [](std::function<void(bool)> answer) { answer(true); });
    // Stored before popoverShown, so that the mode read for this popover is the local one.
    settings->set(SettingKeys::cloudMode(), false);
    ModeSwitcherPopover view(controller);
    controller.popoverShown();
    ASSERT_TRUE(queue.runUntil([&] { return controller.isLoaded(); }));
    EXPECT_EQ(child<QLabel>(view, "modeTitle")->text(), QStringLiteral("Local Mode"));
    EXPECT_EQ(child<QLabel>(view, "planDetail")->text(), QStringLiteral("configured in Settings"));
    EXPECT_FALSE(child<QLabel>(view, "modeError")->isVisibleTo(&view));
    test::saveScreenshot(view, QStringLiteral("mode-popover-local"));
}

// Checks that an open profile popover follows the session while it is on screen, and that choosing
// one of its rows closes it and moves the shell to that section.
TEST_F(PopoverWindowsTest, ProfilePopoverFollowsTheSessionAndOpensPages)
{
    MainShell shell(context(), MainScreens{});
    auto *popovers = new AccountPopovers(
        shell, AccountPopoverServices{*settings, cloud, authState, queue, pool, "0.1.0"});
    shell.resize(1080, 720);
    test::activate(shell);

    QTest::mouseClick(shell.sidebar()->findChild<ProfileBlock *>(), Qt::LeftButton);
    QPointer<AnchoredPopover> popover = popovers->popover();
    ASSERT_TRUE(popover);
    // The cast is unchecked. It holds because the popover was opened from the ProfileBlock, whose
    // content is a ProfilePopover.
    auto *content = static_cast<ProfilePopover *>(popover->content());
    EXPECT_EQ(content->nameText(), QStringLiteral("Signed out"));
    EXPECT_EQ(content->emailText(), QStringLiteral("Sign in to sync + use Cloud Mode"));
    EXPECT_EQ(child<QLabel>(*content, "profileVersion")->text(), QStringLiteral("v0.1.0"));
    test::saveScreenshot(*content, QStringLiteral("profile-popover-signed-out"));

    authState.seed(test::accountSession("mary.ann.smith@example.com"));
    // The name comes from the part of the address before the at sign, with dots as word breaks:
    // "mary.ann.smith" gives "Mary Ann Smith". It is read straight after seeding, so the popover
    // has to update without the queue being run.
    EXPECT_EQ(content->nameText(), QStringLiteral("Mary Ann Smith"));
    test::saveScreenshot(*content, QStringLiteral("profile-popover-signed-in"));
    test::saveScreenshot(shell, QStringLiteral("profile-popover-in-window"));

    QTest::mouseClick(child<QAbstractButton>(*content, "row-account"), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popover);
    EXPECT_EQ(shell.model().selection(), SidebarSection::Account);
}

// Stands in for the wizard's sheet around a single step. Tests jump the coordinator to the step
// first, then build it, and add it with place when a picture is wanted.
class StepWindowsTest : public AccountWindowsTest {
protected:
    StepWindowsTest()
    {
        // The steps sit on the wizard's paper with the wizard's margins, as the sheet shows them.
        holder.setAutoFillBackground(true);
        QPalette palette = holder.palette();
        palette.setColor(QPalette::Window, SayveloColor::paper.color());
        holder.setPalette(palette);
        // Constructing the layout with the widget installs it there, and the holder then owns it.
        new QVBoxLayout(&holder);
        holder.layout()->setContentsMargins(24, 24, 24, 12);
    }
    // Adding the step makes the holder its parent, though the step remains a local of the test.
    // That works because the local is destroyed first and takes itself out of the holder, so it
    // isn't deleted twice.
    void place(QWidget &step) { holder.layout()->addWidget(&step); }
    void shootStep(const char *name, QSize size) { shoot(holder, name, size); }

    QWidget holder;
    std::unique_ptr<SettingsStore> settings = test::makeMemorySettings();
    SettingsWorker worker{queue};
    // Declared after settings and worker because it is built from both; members are initialised in
    // the order of declaration and destroyed in reverse.
    OnboardingCoordinator coordinator{*settings, worker, true};
};

// Takes one step through the mode link, a Google sign-in that the project doesn't allow, and the
// confirmation shown when a session appears, then leaves it by the confirmation's button.
TEST_F(StepWindowsTest, SignInStepFormErrorAndConfirmation)
{
    InMemoryAuthHandlers handlers;
    handlers.oauth = [](const OAuthProvider &) -> AuthSession {
        throw AuthError::oauthProviderNotEnabled("google");
    };
    auto store = test::memoryAuthStore(handlers);
    OnboardingAccount account(*store, authState, pool, "https://projref.supabase.co");
    coordinator.jump(OnboardingCoordinator::Step::Auth);
    AuthStep step(account, coordinator, queue);
    place(step);
    shootStep("onboarding-sign-in", {640, 620});
    auto *submit = child<PillButton>(step, "submit");
    EXPECT_EQ(submit->title(), QStringLiteral("Sign In"));
    QTest::mouseClick(child<PillButton>(step, "modeLink"), Qt::LeftButton);
    EXPECT_EQ(submit->title(), QStringLiteral("Create Account"));

    QTest::mouseClick(child<PillButton>(step, "google"), Qt::LeftButton);
    ASSERT_TRUE(queue.runUntil([&] { return !step.model().isBusy(); }));
    EXPECT_TRUE(child<QLabel>(step, "authError")->text().startsWith("Google sign-in isn't"));
    EXPECT_EQ(child<PillButton>(step, "errorAction")->title(),
              QString::fromUtf8("Enable Google in Supabase \u2192"));
    shootStep("onboarding-sign-in-error", {640, 700});

    // The long address lets the picture show how the confirmation lays out text that is wider than
    // usual.
    authState.seed(test::accountSession("a.very.long.address.for.the.confirmation@"
                                        "subdomain.example.com"));
    // isVisible needs the whole parent chain to be shown; the holder has been since the first
    // shootStep.
    EXPECT_TRUE(child<QWidget>(step, "signedInConfirmation")->isVisible());
    shootStep("onboarding-signed-in", {640, 520});
    QTest::mouseClick(child<PillButton>(step, "confirmationNext"), Qt::LeftButton);
    EXPECT_EQ(coordinator.flow().current(), OnboardingCoordinator::Step::Permissions);
}

// The account has no handlers and no project address, and the queue is never run: skipping must
// move the wizard on during the click, without a request.
TEST_F(StepWindowsTest, SkipLeavesTheSignInStep)
{
    auto store = test::memoryAuthStore();
    OnboardingAccount account(*store, authState, pool, std::nullopt);
    coordinator.jump(OnboardingCoordinator::Step::Auth);
    AuthStep step(account, coordinator, queue);
    QTest::mouseClick(child<PillButton>(step, "skip"), Qt::LeftButton);
    EXPECT_EQ(coordinator.flow().current(), OnboardingCoordinator::Step::Permissions);
}

// Checking without a session shows an error; a session arriving later brings up the confirmation
// by itself, even though this one carries no email.
TEST_F(StepWindowsTest, VerificationStepChecksAndConfirms)
{
    coordinator.jump(OnboardingCoordinator::Step::VerifyEmail);
    VerifyEmailStep step(authState, coordinator, "new@example.com");
    place(step);
    EXPECT_EQ(child<QLabel>(step, "verifySubtitle")->text(),
              QStringLiteral("We sent a confirmation link to new@example.com. Click it, then return here."));
    QTest::mouseClick(child<PillButton>(step, "checkConfirmed"), Qt::LeftButton);
    EXPECT_EQ(child<QLabel>(step, "verifyError")->text(),
              QStringLiteral("Please confirm your email before signing in."));
    shootStep("onboarding-verify-email", {640, 480});
    authState.seed(test::accountSession(std::nullopt));
    EXPECT_TRUE(child<QWidget>(step, "signedInConfirmation")->isVisible());
    shootStep("onboarding-verify-confirmed", {640, 480});
}

} // namespace
} // namespace sayvelo
