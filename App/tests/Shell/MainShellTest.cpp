// The main window's shell: routing, collapsing, the takeover, sheets, the wrapped screens.
#include "Main/MainShell.hpp"
#include "Account/AccountPopovers.hpp"
#include "Account/AnchoredPopover.hpp"
#include "Main/ComingSoonOverlay.hpp"
#include "Main/MainDetail.hpp"
#include "Main/MainSidebar.hpp"
#include "Main/ModeRow.hpp"
#include "Main/ProfileBlock.hpp"
#include "Main/SearchPill.hpp"
#include "Main/SidebarHeader.hpp"
#include "Main/UpdateBanner.hpp"
#include "Main/WindowConfigurator.hpp"

#include "ShellTestDoubles.hpp"
#include "WindowTestSupport.hpp"

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <DesignSystem/SidebarRowButton.hpp>
#include <DesignSystem/SidebarSectionHeader.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using S = SidebarSection;

// Drives the shell as a user would, with clicks and keys sent through QTest, and checks both the
// widgets and the model behind them. A test registers its own factories in MainScreens and moves
// them into the shell, so it can count builds and keep the callbacks the shell hands out. Nothing
// runs by itself. Replies from the pool arrive only when the test runs the queue, and animations
// progress only when the test clock is advanced, so each check follows an explicit step. The
// services belong to the fixture, and a test changes them after the shell is built to see what the
// shell picks up.
AuthSession sessionFor(std::string email)
{
    // Only the address varies, because the tests look at text derived from it; the id, tokens and
    // time are fixed filler.
    return AuthSession("6F1C2A4E-0000-4000-8000-00000000000A", std::move(email), "token", "refresh",
                       Instant{std::chrono::seconds(1'800'000'000)});
}

// A screen with a button and a field, counting what reaches it.
class ProbeScreen : public QWidget {
public:
    // The layout matters as much as the controls: it gives the button a real place on screen,
    // which the wrapped-screen test maps to shell coordinates.
    explicit ProbeScreen(QWidget *parent = nullptr) : QWidget(parent)
    {
        auto *layout = new QVBoxLayout(this);
        button = new QPushButton(QStringLiteral("Press"), this);
        field = new QLineEdit(this);
        layout->addWidget(button);
        layout->addWidget(field);
        // The count rises only when the button itself accepts a click, so a press swallowed on its
        // way leaves it at zero.
        QObject::connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
    QPushButton *button;
    QLineEdit *field;
    int clicks = 0;
};

// GoogleTest builds a new fixture for each test, so settings, session and recorded targets never
// carry over. A shell declared inside a test body is destroyed before the members it was given.
class MainShellTest : public ::testing::Test {
protected:
    // The feed is null unless a test passes one; a test that does must declare it before the shell
    // so that it outlives it.
    ShellContext context(SyncStatusFeed *feed = nullptr)
    {
        return ShellContext{
            queue,     pool,
            *settings, authState,
            cloud,     updates,
            feed,      [this](const NavigationTarget &target) {
                                // The callback captures the fixture, so targets end up in
                                // `recorded` in the order they were navigated to.
                                recorded.push_back(target); }};
    }
    void settleAnimations()
    {
        // Advancing by 0.3 passes the end of the sidebar's width animation, which is still midway
        // at 0.1.
        test::testAnimationClock().advance(0.3);
        // A null receiver with an event type delivers the pending layout requests of all objects
        // and no other kind of posted event, so geometry is current before widths are compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Declared before the pool, so it is destroyed after it: replies are posted from the pool to
    // this queue.
    ManualMainQueue queue;
    // One worker keeps tasks in posting order, which `drainReplies` relies on to know that earlier
    // reads are done.
    ThreadPool pool{1};
    std::unique_ptr<SettingsStore> settings = test::makeMemorySettings();
    AuthState authState;
    UnconnectedCloudAccount cloud;
    test::FakeUpdates updates;
    std::vector<NavigationTarget> recorded;
};

TEST_F(MainShellTest, ARowClickRoutesTheDetailPaneToANewScreenEachTime)
{
    MainScreens screens;
    int homeBuilds = 0;
    screens.setScreen(S::Home, [&](QWidget *parent) {
        // Reaches 1 when the shell is built, as Home is the first section, and 2 on the return
        // from Chat, because a screen is not kept for reuse.
        ++homeBuilds;
        auto *screen = new QWidget(parent);
        screen->setObjectName(QStringLiteral("homeScreen"));
        return screen;
    });
    MainShell shell(context(), std::move(screens));
    shell.resize(1080, 720);
    shell.show();
    MainDetail *detail = shell.detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->section(), S::Home);
    // A QPointer turns null when its widget is destroyed, which is how the deletion can be checked
    // after Chat replaces this screen.
    QPointer<QWidget> firstHome = detail->current();
    EXPECT_EQ(firstHome->objectName(), QStringLiteral("homeScreen"));
    EXPECT_TRUE(shell.sidebar()->rowFor(S::Home)->isSelected());

    QTest::mouseClick(shell.sidebar()->rowFor(S::Chat), Qt::LeftButton);
    EXPECT_EQ(shell.model().selection(), S::Chat);
    EXPECT_EQ(detail->section(), S::Chat);
    // No factory was registered for Chat, so the pane falls back to an empty page named after the
    // section.
    EXPECT_EQ(detail->current()->objectName(), QStringLiteral("emptyPage-chat"));
    EXPECT_TRUE(shell.sidebar()->rowFor(S::Chat)->isSelected());
    EXPECT_FALSE(shell.sidebar()->rowFor(S::Home)->isSelected());
    EXPECT_TRUE(firstHome.isNull()) << "the screen left is deleted with its state";

    QTest::mouseClick(shell.sidebar()->rowFor(S::Home), Qt::LeftButton);
    EXPECT_EQ(homeBuilds, 2);
    EXPECT_EQ(detail->current()->objectName(), QStringLiteral("homeScreen"));

    // Settings and Account have no row: they are reached through the account block.
    EXPECT_EQ(shell.sidebar()->rowFor(S::Settings), nullptr);
    EXPECT_EQ(shell.sidebar()->rowFor(S::Account), nullptr);
    // Counting the buttons also catches a stray row for a section that is not asked about here.
    EXPECT_EQ(shell.sidebar()->findChildren<SidebarRowButton *>().size(), 7);
}

TEST_F(MainShellTest, ALateDeferredScreenOfASectionLeftIsDropped)
{
    MainScreens screens;
    std::vector<ScreenDelivery> pending;
    // The factory stores the delivery callback instead of answering it, so the test decides when,
    // and in which order, the builds arrive.
    screens.setDeferredScreen(
        S::Chat, [&](ScreenDelivery deliver) { pending.push_back(std::move(deliver)); });
    MainShell shell(context(), std::move(screens));
    shell.show();

    shell.model().select(S::Chat);
    // The pane shows the busy indicator from the moment of selection until a delivery for this
    // visit comes.
    EXPECT_EQ(shell.detail()->current()->objectName(), QStringLiteral("busyIndicator"));
    shell.model().select(S::Home);
    shell.model().select(S::Chat);
    // Each visit to Chat asks for a build of its own: entry 0 belongs to the visit that was left,
    // entry 1 to the current one. The assertion stops the test before either index could be out of
    // range.
    ASSERT_EQ(pending.size(), 2u);

    // The widget has no parent, so the delivery must take ownership; if it merely ignored a late
    // screen, the widget would leak.
    QPointer<QWidget> late = new QWidget;
    pending[0](late);
    EXPECT_TRUE(late.isNull()) << "the first visit's build arrived after it was left";
    // Chat is selected again at this point, so comparing sections would not be enough to reject
    // the old build; the visit itself has to be told apart.
    EXPECT_EQ(shell.detail()->current()->objectName(), QStringLiteral("busyIndicator"));

    auto *chat = new QWidget;
    chat->setObjectName(QStringLiteral("chatScreen"));
    pending[1](chat);
    EXPECT_EQ(shell.detail()->current(), chat);
}

TEST_F(MainShellTest, CollapsedSidebarIsNarrowWithoutSearchPillOrLabels)
{
    MainShell shell(context(), MainScreens());
    shell.resize(1080, 720);
    test::activate(shell);
    MainSidebar *sidebar = shell.sidebar();
    EXPECT_EQ(sidebar->width(), MainShell::kExpandedWidth);
    auto *pill = sidebar->findChild<SearchPill *>();
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(pill->isVisible());
    test::saveScreenshot(shell, QStringLiteral("main-shell-expanded"));

    // The header is the toggle: the first click collapses the sidebar and the same click further
    // down expands it again.
    QTest::mouseClick(sidebar->findChild<SidebarHeader *>(), Qt::LeftButton);
    EXPECT_TRUE(shell.model().isSidebarCollapsed());
    // Stops partway, where the width must lie strictly between the two limits; a jump straight to
    // the end would fail here.
    test::testAnimationClock().advance(0.1);
    EXPECT_GT(sidebar->width(), MainShell::kCollapsedWidth);
    EXPECT_LT(sidebar->width(), MainShell::kExpandedWidth);
    settleAnimations();
    EXPECT_EQ(sidebar->width(), MainShell::kCollapsedWidth);
    EXPECT_FALSE(pill->isVisible());
    // Headers, labels and the pill are checked only after the animation has settled.
    for (auto *header : sidebar->findChildren<SidebarSectionHeader *>()) {
        EXPECT_FALSE(header->isVisible());
    }
    for (auto *row : sidebar->findChildren<SidebarRowButton *>()) {
        EXPECT_FALSE(row->isLabelShown()) << row->label().toStdString();
    }
    EXPECT_TRUE(sidebar->findChild<ModeRow *>()->isCollapsed());
    EXPECT_TRUE(sidebar->findChild<ProfileBlock *>()->isCollapsed());
    // The detail pane takes the freed width.
    EXPECT_EQ(shell.detail()->width(), 1080 - 12 - MainShell::kCollapsedWidth);

    // Without the pill there is no Ctrl+K.
    QTest::keyClick(&shell, Qt::Key_K, Qt::ControlModifier);
    EXPECT_FALSE(shell.model().isSearchPresented());
    QTest::mouseClick(sidebar->rowFor(S::Chat), Qt::LeftButton);
    settleAnimations();
    test::saveScreenshot(shell, QStringLiteral("main-shell-collapsed"));

    QTest::mouseClick(sidebar->findChild<SidebarHeader *>(), Qt::LeftButton);
    settleAnimations();
    EXPECT_EQ(sidebar->width(), MainShell::kExpandedWidth);
    // The same pointer is used as before the collapse: the pill is hidden and shown again, not
    // rebuilt.
    EXPECT_TRUE(pill->isVisible());
}

TEST_F(MainShellTest, CtrlKOpensTheSearchSheetWhichNavigates)
{
    MainScreens screens;
    SearchSheetContext given;
    screens.setSearchSheet([&](const SearchSheetContext &context, QWidget *parent) {
        // The context arrives by reference for the duration of the call, so it is copied to let
        // the test use its callbacks after the factory has returned.
        given = context;
        auto *sheet = new QWidget(parent);
        sheet->setObjectName(QStringLiteral("searchContent"));
        return sheet;
    });
    MainShell shell(context(), std::move(screens));
    shell.resize(1080, 720);
    test::activate(shell);

    // The key goes to the shell itself, with the search pill visible in the expanded sidebar,
    // which the shortcut depends on.
    QTest::keyClick(&shell, Qt::Key_K, Qt::ControlModifier);
    ASSERT_TRUE(shell.model().isSearchPresented());
    ASSERT_NE(shell.searchSheet(), nullptr);
    EXPECT_NE(shell.searchSheet()->findChild<QWidget *>(QStringLiteral("searchContent")), nullptr);

    const NavigationTarget note{NavigationTarget::Kind::Note,
                                "0f8fad5b-d9cb-469f-a165-70867728950e"};
    // Plays the part of a result being picked: a note target selects Notes and is also passed on
    // to the callback given in the context.
    given.navigate(note);
    given.close();
    EXPECT_EQ(shell.model().selection(), S::Notes);
    EXPECT_EQ(recorded, std::vector{note});
    EXPECT_FALSE(shell.model().isSearchPresented());
    // The model's flag falls at once, but the dialog goes away later, so the event loop has to run
    // until the pointer is null.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shell.searchSheet() == nullptr; }, test::kWindowWaitMs));
}

// Sheets of the main window: modal to it and without the buttons of a window of their own.
TEST_F(MainShellTest, SheetsAreModalToTheMainWindowWithoutMaximise)
{
    MainScreens screens;
    screens.setSearchSheet(
        [](const SearchSheetContext &, QWidget *parent) { return new QWidget(parent); });
    screens.setOnboarding(
        [](const OnboardingContext &, QWidget *parent) { return new QWidget(parent); });
    // The shell sits inside a plain window, as a child widget. A sheet must therefore attach to
    // the top-level window, which a shell shown on its own could not prove.
    QWidget window;
    new QVBoxLayout(&window);
    // Adding it to the layout makes the window its parent, which then deletes it.
    auto *shell = new MainShell(context(), std::move(screens));
    window.layout()->addWidget(shell);
    window.resize(1080, 720);
    test::activate(window);
    // An ASSERT inside the lambda returns from the lambda only; the test body carries on after a
    // failed one.
    const auto expectSheet = [&window](QDialog *sheet, const char *name) {
        ASSERT_NE(sheet, nullptr) << name;
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal) << name;
        const Qt::WindowFlags flags = sheet->windowFlags();
        // Window flags hold a type and separate hint bits; the mask leaves the type alone for an
        // exact comparison.
        EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog) << name;
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint)) << name << ": only the hints given";
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint)) << name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint)) << name;
        EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint)) << name;
        // A widget has no window handle until its native window exists, so this is settled before
        // the handle is dereferenced below.
        ASSERT_TRUE(sheet->isVisible() && sheet->windowHandle()) << name;
        EXPECT_EQ(sheet->windowHandle()->transientParent(), window.windowHandle()) << name;
    };

    // Whether onboarding was completed is read on the pool, so the wizard can appear only once the
    // reply has run.
    test::drainReplies(pool, queue);
    expectSheet(shell->onboardingSheet(), "the wizard");
    shell->onboardingSheet()->close();
    // The wizard must be gone before the search sheet is asked for, since a window-modal dialog
    // blocks input to the window under it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell->onboardingSheet() == nullptr; }, test::kWindowWaitMs));
    test::activate(window);
    QTest::keyClick(shell, Qt::Key_K, Qt::ControlModifier);
    expectSheet(shell->searchSheet(), "the search sheet");
}

TEST_F(MainShellTest, WithoutASearchSheetCtrlKLeavesNothingOpen)
{
    MainShell shell(context(), MainScreens());
    test::activate(shell);
    QTest::keyClick(&shell, Qt::Key_K, Qt::ControlModifier);
    // The request must not stay set: a flag without a dialog would claim an open sheet that nobody
    // could close.
    EXPECT_FALSE(shell.model().isSearchPresented());
    EXPECT_EQ(shell.searchSheet(), nullptr);
}

TEST_F(MainShellTest, SettingsTakeoverReplacesTheShellAndBackRebuildsIt)
{
    MainScreens screens;
    std::vector<SettingsTakeoverTab> tabs;
    std::function<void()> back;
    screens.setSettingsTakeover([&](const SettingsTakeoverContext &context, QWidget *parent) {
        tabs.push_back(context.initialTab);
        // The test's own copy keeps the callback alive while it runs, although calling it removes
        // the takeover it came from. Each build overwrites it, so it ends up being the Account
        // one.
        back = context.back;
        return new QWidget(parent);
    });
    // Declared before the shell, so that it is still there when the shell and its subscription go.
    test::ScriptedStatusFeed feed;
    MainShell shell(context(&feed), std::move(screens));
    shell.show();
    shell.model().select(S::Chat);
    feed.publish(SyncStatus::idle());
    auto *profile = shell.sidebar()->findChild<ProfileBlock *>();
    // The status travels through a channel and the queue, so the line changes only after the queue
    // has run.
    ASSERT_TRUE(queue.runUntil([&] { return profile->statusLine() == QStringLiteral("Synced"); }));

    shell.model().select(S::Settings);
    // The takeover replaces the sidebar and detail pane rather than covering them, so `profile`
    // must not be used again until it is looked up anew.
    EXPECT_EQ(shell.sidebar(), nullptr);
    EXPECT_EQ(shell.detail(), nullptr);
    ASSERT_NE(shell.takeover(), nullptr);
    EXPECT_EQ(feed.openSubscriptions(), 0) << "the sidebar left with its subscription";
    // Going from one takeover section to the other builds the takeover again with its own tab,
    // hence two recorded entries.
    shell.model().select(S::Account);
    EXPECT_EQ(tabs, (std::vector{SettingsTakeoverTab::General, SettingsTakeoverTab::Account}));

    back();
    // Back skips both takeover sections: the path was Chat, Settings, Account, and it lands on
    // Chat.
    EXPECT_EQ(shell.model().selection(), S::Chat);
    EXPECT_EQ(shell.takeover(), nullptr);
    ASSERT_NE(shell.sidebar(), nullptr);
    EXPECT_EQ(shell.detail()->section(), S::Chat);
    // A new sidebar: offline until its own subscription reports.
    profile = shell.sidebar()->findChild<ProfileBlock *>();
    EXPECT_EQ(profile->statusLine(), QStringLiteral("Offline"));
    // The feed keeps the closed stream of the first sidebar as well, but counts only open ones, so
    // exactly one means the new sidebar has subscribed.
    EXPECT_TRUE(queue.runUntil([&] { return feed.openSubscriptions() == 1; }));
}

TEST_F(MainShellTest, DefaultTakeoverHasAWorkingBack)
{
    MainShell shell(context(), MainScreens());
    shell.show();
    shell.model().select(S::Dictionary);
    shell.model().select(S::Account);
    // The button is found by object name, so renaming it in the built-in takeover breaks this
    // lookup.
    auto *backButton = shell.takeover()->findChild<QPushButton *>(QStringLiteral("takeoverBack"));
    ASSERT_NE(backButton, nullptr);
    shell.resize(1080, 720);
    test::saveScreenshot(shell, QStringLiteral("main-shell-settings-placeholder"));
    QTest::mouseClick(backButton, Qt::LeftButton);
    EXPECT_EQ(shell.model().selection(), S::Dictionary);
    EXPECT_NE(shell.sidebar(), nullptr);
}

TEST_F(MainShellTest, SidebarShowsTheAccountModeAndUpdateAsTheyChange)
{
    test::ScriptedStatusFeed feed;
    MainShell shell(context(&feed), MainScreens());
    shell.resize(1080, 720);
    shell.show();
    MainSidebar *sidebar = shell.sidebar();
    auto *profile = sidebar->findChild<ProfileBlock *>();
    auto *mode = sidebar->findChild<ModeRow *>();
    auto *banner = sidebar->findChild<UpdateBanner *>();
    // Before any session or report, the block invites signing in and counts as offline.
    EXPECT_EQ(profile->emailLine(), QStringLiteral("Sign in"));
    EXPECT_EQ(profile->statusLine(), QStringLiteral("Offline"));
    EXPECT_EQ(mode->chipText(), QStringLiteral("SIGN IN"));
    EXPECT_FALSE(banner->isVisible());

    feed.publish(SyncStatus::syncing(3));
    ASSERT_TRUE(queue.runUntil(
        [&] { return profile->statusLine() == QString::fromUtf8("Syncing 3\u2026"); }));

    // Addresses are shown exactly as typed, markup included.
    authState.seed(sessionFor("<b>x</b>.y@example.com"));
    EXPECT_EQ(profile->emailLine(), QStringLiteral("<b>x</b>.y@example.com"));
    // The initials are the very first character of the address and the y after the dot, in
    // capitals.
    EXPECT_EQ(profile->initials(), QStringLiteral("<Y"));
    // Signed in but with no usage set yet, the chip reads FREE; the plan set below turns it into
    // PRO.
    EXPECT_EQ(mode->chipText(), QStringLiteral("FREE"));

    cloud.setUsage(CloudUsage{.plan = "pro", .creditBalance = 250});
    updates.version = "2.0.1";
    QEvent activate(QEvent::WindowActivate);
    // The sidebar picks up the plan and the version on window activation. Sending the event
    // directly delivers it before the next line, without depending on real window focus.
    QApplication::sendEvent(sidebar, &activate);
    EXPECT_EQ(mode->chipText(), QStringLiteral("PRO"));
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->detailText(), QString::fromUtf8("v2.0.1 \u2014 click to install"));
    QTest::mouseClick(banner, Qt::LeftButton);
    // A click on the banner asks the update source for one check, which the fake merely counts.
    EXPECT_EQ(updates.checks, 1);
    settleAnimations();
    test::saveScreenshot(shell, QStringLiteral("main-shell-signed-in"));

    int modeClicks = 0;
    int profileClicks = 0;
    QObject::connect(&shell, &MainShell::modeRowClicked, [&] { ++modeClicks; });
    QObject::connect(&shell, &MainShell::profileClicked, [&] { ++profileClicks; });
    QTest::mouseClick(mode, Qt::LeftButton);
    QTest::mouseClick(profile, Qt::LeftButton);
    EXPECT_EQ(modeClicks, 1);
    EXPECT_EQ(profileClicks, 1);
    EXPECT_EQ(shell.model().selection(), S::Home) << "the popovers open nothing yet";
}

// The sidebar does not watch "cloud.enabled": it reads it when it appears and when the mode
// popover opens or closes.
TEST_F(MainShellTest, ModeRowReadsTheStoredModeWhenItsPopoverOpensAndWhenItCloses)
{
    MainShell shell(context(), MainScreens());
    auto *popovers = new AccountPopovers(
        shell, AccountPopoverServices{*settings, cloud, authState, queue, pool, "0.1.0"},
        [](std::function<void(bool)>) {});
    shell.resize(1080, 720);
    shell.show();
    auto *mode = shell.sidebar()->findChild<ModeRow *>();
    // Lets the read made when the sidebar appears finish, so that it cannot be mistaken for a
    // later one.
    test::drainReplies(pool, queue);
    EXPECT_EQ(mode->modeText(), QStringLiteral("Cloud"));

    settings->set(SettingKeys::cloudMode(), false);
    // Had the sidebar been watching the setting, its reply would have run here and the text would
    // read Local.
    test::drainReplies(pool, queue);
    EXPECT_EQ(mode->modeText(), QStringLiteral("Cloud")) << "read only at the moments it reads";

    QTest::mouseClick(mode, Qt::LeftButton);
    QPointer<AnchoredPopover> popover = popovers->popover();
    ASSERT_TRUE(popover);
    ASSERT_TRUE(queue.runUntil([&] { return mode->modeText() == QStringLiteral("Local"); }));
    EXPECT_TRUE(popover) << "read while the popover is still open";
    EXPECT_EQ(mode->chipText(), QStringLiteral("BYOK"));

    // Set before dismissing, so that the text can return to Cloud only through the read made on
    // closing.
    settings->set(SettingKeys::cloudMode(), true);
    popover->dismiss();
    ASSERT_TRUE(queue.runUntil([&] { return mode->modeText() == QStringLiteral("Cloud"); }));
}

TEST_F(MainShellTest, AWrappedScreenReceivesNoClickAndNoTabFocus)
{
    MainScreens screens;
    QPointer<ProbeScreen> probe;
    // The assignment also yields the new screen, which is handed back to the shell while the test
    // keeps a guarded pointer to it.
    screens.setScreen(S::Notes, [&](QWidget *parent) { return probe = new ProbeScreen(parent); });
    screens.setScreen(S::Home, [&](QWidget *parent) { return new ProbeScreen(parent); });
    MainShell shell(context(), std::move(screens));
    shell.resize(1080, 720);
    test::activate(shell);

    // Home is never wrapped: its controls work.
    auto *home = dynamic_cast<ProbeScreen *>(shell.detail()->current());
    // ProbeScreen has no Q_OBJECT macro, so the cast above is a dynamic_cast and not qobject_cast.
    // Getting a bare probe back also shows that Home has no frame around it.
    ASSERT_NE(home, nullptr);
    QTest::mouseClick(home->button, Qt::LeftButton);
    // Shows that the probe does count clicks, which gives the zero expected for the wrapped one
    // its meaning.
    EXPECT_EQ(home->clicks, 1);

    shell.model().select(S::Notes);
    ASSERT_TRUE(probe);
    auto *frame = qobject_cast<ComingSoonFrame *>(shell.detail()->current());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->screen(), probe.data());
    EXPECT_TRUE(probe->isVisible()) << "the screen is built and laid out beneath the card";

    // The scrim is what lies under the pointer anywhere over the screen.
    const QPoint overButton = probe->button->mapTo(&shell, probe->button->rect().center());
    // `childAt` returns the topmost visible child at a point in shell coordinates, here above the
    // centre of the button.
    EXPECT_EQ(shell.childAt(overButton), frame->overlay());
    // This click is sent straight to the button, past the overlay, so covering the screen is not
    // enough to keep the count at zero.
    QTest::mouseClick(probe->button, Qt::LeftButton);
    QTest::mouseClick(frame->overlay(), Qt::LeftButton, {}, overButton);
    EXPECT_EQ(probe->clicks, 0);

    shell.sidebar()->rowFor(S::Home)->setFocus();
    for (int i = 0; i < 40; ++i) {
        // Tab goes to whichever widget has the focus now, so the walk follows the real focus chain
        // from the Home row onwards.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focused = QApplication::focusWidget();
        // Checked on each step because the next round sends its key to the focused widget.
        ASSERT_NE(focused, nullptr);
        EXPECT_FALSE(probe->isAncestorOf(focused)) << "step " << i;
    }
    shell.setFocus();
    settleAnimations();
    test::saveScreenshot(shell, QStringLiteral("main-shell-coming-soon"));
}

TEST_F(MainShellTest, OnboardingSheetShowsOnTheFirstRunUntilItsWizardFinishes)
{
    MainScreens screens;
    OnboardingContext given;
    int built = 0;
    screens.setOnboarding([&](const OnboardingContext &context, QWidget *parent) {
        given = context;
        ++built;
        return new QWidget(parent);
    });
    MainShell shell(context(), std::move(screens));
    shell.show();
    test::drainReplies(pool, queue);
    // It opens once the window is on screen, so that it can stand over the window's middle.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return shell.onboardingSheet() != nullptr; }, test::kWindowWaitMs));
    EXPECT_EQ(built, 1);

    // Finishing clears the model's flag immediately, while the dialog itself closes over later
    // turns of the event loop.
    given.finish();
    EXPECT_FALSE(shell.model().isOnboardingPresented());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return shell.onboardingSheet() == nullptr; }, test::kWindowWaitMs));

    // Completed: coming on screen again presents nothing.
    settings->set(SettingKeys::onboardingCompleted(), true);
    shell.hide();
    shell.show();
    // Gives the repeated check time to answer; without it the sheet would be absent simply because
    // nothing had been read yet.
    test::drainReplies(pool, queue);
    EXPECT_EQ(shell.onboardingSheet(), nullptr);
    EXPECT_EQ(built, 1);
}

TEST_F(MainShellTest, MinimumSizeHolds)
{
    MainShell shell(context(), MainScreens());
    EXPECT_EQ(shell.minimumSize(), QSize(900, 600));
    shell.show();
    shell.resize(600, 400);
    // Qt holds a resize to the minimum size, so asking for 600 by 400 still gives at least 900 by
    // 600.
    EXPECT_GE(shell.width(), 900);
    EXPECT_GE(shell.height(), 600);
}

TEST_F(MainShellTest, WindowConfiguratorClearsOnlyItsOwnWindowOnce)
{
    QWidget host;
    QWidget other;
    new WindowConfigurator(&host);
    // Has no parent, so there is no window for it to configure, and it must leave itself untouched
    // too.
    WindowConfigurator loose;
    EXPECT_FALSE(host.testAttribute(Qt::WA_NoSystemBackground)) << "not before the next turn";
    // Runs the work the configurator put off at construction, when its final window may not be
    // known yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_FALSE(other.testAttribute(Qt::WA_NoSystemBackground));
    EXPECT_FALSE(loose.testAttribute(Qt::WA_NoSystemBackground));

    // Put into a window only after its turn: it does not try again.
    QWidget late;
    // Created without a parent, so its only turn passes before it is placed in `late`, which then
    // owns it.
    auto *configurator = new WindowConfigurator;
    QCoreApplication::processEvents();
    configurator->setParent(&late);
    QCoreApplication::processEvents();
    EXPECT_FALSE(late.testAttribute(Qt::WA_NoSystemBackground));
}

} // namespace
} // namespace sayvelo
