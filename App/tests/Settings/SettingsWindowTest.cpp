// The settings window on the offscreen platform: how it opens, its tabs, reloads and every pane.
#include "SettingsTestSupport.hpp"
#include "WindowTestSupport.hpp"

#include <App/AppPlatform.hpp>
#include <Permissions/PermissionsCoordinator.hpp>
#include <Settings/AboutPane.hpp>
#include <Settings/GeneralPane.hpp>
#include <Settings/HotkeyPicker.hpp>
#include <Settings/HotkeysPane.hpp>
#include <Settings/SettingsRootView.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <DesignSystem/AnimationClock.hpp>
#include <DesignSystem/SidebarRowButton.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

struct NoUpdates final : AppUpdates {
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

struct FixedMicrophone final : MicrophoneProbe {
    MicDiagnostics::Authorization authorization() override
    {
        return MicDiagnostics::Authorization::Authorized;
    }
};
struct FixedDisplay final : DisplayAccessProbe {
    explicit FixedDisplay(bool granted) : granted(granted) {}
    bool isGranted() override { return granted; }
    bool granted;
};
struct NoPages final : PrivacySettingsOpener {
    void open(PermissionCapability) override {}
};

Task<void> applyAnything(std::string) { co_return; }

class SettingsWindowTest : public testing::Test {
protected:
    SettingsRootView *open(SettingsEntry entry)
    {
        auto *root = new SettingsRootView(context, settingsPanes(),
                                          SettingsWindowModel::forEntry(entry, [this] { ++backs; }));
        m_window.reset(root);
        root->resize(820, 640);
        root->show();
        fixture.settle();
        return root;
    }
    void screenshot(const QString &name)
    {
        fixture.settle();
        // Highlights and springs settle before the picture is taken.
        test::testAnimationClock().advance(2.0);
        QApplication::processEvents();
        test::saveScreenshot(*m_window, name);
    }

    test::SettingsFixture fixture;
    ThreadPool pool{1};
    NoUpdates updates;
    PermissionsCoordinator permissions{
        fixture.queue, pool,
        {std::make_shared<FixedMicrophone>(), std::make_shared<FixedDisplay>(true),
         std::make_shared<FixedDisplay>(false), std::make_unique<NoPages>()}};
    SettingsContext context{*fixture.settings,
                            fixture.worker,
                            permissions,
                            updates,
                            false,
                            "Version 1.4.0 (112)",
                            {AboutLinks::make("Website", "https://sayvelo.ai"),
                             AboutLinks::make("Report an issue", "not a valid address")},
                            [](std::string raw) { return applyAnything(std::move(raw)); },
                            nullptr};
    int backs = 0;

private:
    std::unique_ptr<QWidget> m_window;
};

TEST_F(SettingsWindowTest, EachWayOfOpeningShowsItsTabAndBackRow)
{
    const struct {
        SettingsEntry entry;
        SettingsTab tab;
        bool back;
        int titleGap;
    } cases[] = {
        {SettingsEntry::SettingsWindow, SettingsTab::Account, false, 24},
        {SettingsEntry::MainWindowSettings, SettingsTab::General, true, 8},
        {SettingsEntry::MainWindowAccount, SettingsTab::Account, true, 8},
    };
    for (const auto &c : cases) {
        auto *root = open(c.entry);
        EXPECT_EQ(root->model().selection(), c.tab);
        EXPECT_EQ(root->backButton() != nullptr, c.back);
        auto *title = root->findChild<QLabel *>(QStringLiteral("settingsTitle"));
        ASSERT_NE(title, nullptr);
        const auto *sidebar = root->findChild<QWidget *>(QStringLiteral("settingsSidebar"));
        const int titleTop = title->mapTo(sidebar, QPoint(0, 0)).y();
        if (c.back) {
            const int backBottom = root->backButton()->mapTo(sidebar, QPoint(0, 0)).y() +
                                   root->backButton()->height();
            // The column's 4-pixel spacing, then the title's own 8 pixels.
            EXPECT_EQ(titleTop, backBottom + 4 + c.titleGap);
        } else {
            EXPECT_EQ(titleTop, c.titleGap);
        }
        int highlighted = 0;
        for (SettingsTab tab : SettingsTabs::all()) {
            highlighted += root->row(tab)->isSelected() ? 1 : 0;
            EXPECT_FALSE(root->row(tab)->isCollapsed());
            EXPECT_EQ(root->row(tab)->badgeCount(), 0);
        }
        EXPECT_EQ(highlighted, 1);
        EXPECT_TRUE(root->row(c.tab)->isSelected());
        if (root->backButton()) {
            const int before = backs;
            QTest::mouseClick(root->backButton(), Qt::LeftButton);
            EXPECT_EQ(backs, before + 1);
        }
    }
}

TEST_F(SettingsWindowTest, TheSidebarKeepsItsWidthAndEveryTabShowsItsPane)
{
    auto *root = open(SettingsEntry::MainWindowSettings);
    const auto *sidebar = root->findChild<QWidget *>(QStringLiteral("settingsSidebar"));
    for (int width : {760, 1200}) {
        root->resize(width, 640);
        QApplication::processEvents();
        EXPECT_EQ(sidebar->width(), 180);
    }
    root->resize(820, 640);
    for (SettingsTab tab : SettingsTabs::all()) {
        QTest::mouseClick(root->row(tab), Qt::LeftButton);
        EXPECT_EQ(root->model().selection(), tab);
        EXPECT_EQ(root->currentPane()->objectName(),
                  QStringLiteral("settingsPane_") + QString::fromUtf8(SettingsTabs::rawValue(tab).data(),
                                                                     qsizetype(SettingsTabs::rawValue(tab).size())));
        // The account panes need the application's services, which this window is opened
        // without; the account tests take their pictures.
        if (tab == SettingsTab::Account || tab == SettingsTab::Plans) {
            continue;
        }
        screenshot(QStringLiteral("settings-") +
                   QString::fromUtf8(SettingsTabs::rawValue(tab).data(),
                                     qsizetype(SettingsTabs::rawValue(tab).size())));
    }
}

TEST_F(SettingsWindowTest, SwitchingTabsReloadsTheStoredValues)
{
    auto *root = open(SettingsEntry::MainWindowSettings);
    auto *general = qobject_cast<GeneralPane *>(root->currentPane());
    ASSERT_NE(general, nullptr);
    auto *theme = general->findChild<TesmarSegmentedPicker *>(QStringLiteral("theme"));
    QTest::mouseClick(theme, Qt::LeftButton, {}, theme->segmentRect(2).center().toPoint());
    EXPECT_EQ(theme->selection(), QStringLiteral("dark"));
    fixture.settle();
    // Changed behind the pane's back: only a new pane shows it.
    fixture.settings->set(SettingKeys::themePreference(), std::string("light"));
    EXPECT_EQ(theme->selection(), QStringLiteral("dark"));

    root->select(SettingsTab::About);
    root->select(SettingsTab::General);
    fixture.settle();
    theme = root->currentPane()->findChild<TesmarSegmentedPicker *>(QStringLiteral("theme"));
    EXPECT_EQ(theme->selection(), QStringLiteral("light"));
}

TEST_F(SettingsWindowTest, HotkeysPaneShowsThePillsTheFnNoteAndTheListeningLook)
{
    fixture.settings->set(SettingKeys::dictationHotkey(), std::string("ctrl+shift+d"));
    auto *root = open(SettingsEntry::MainWindowSettings);
    root->select(SettingsTab::Hotkeys);
    fixture.settle();
    auto *pane = qobject_cast<HotkeysPane *>(root->currentPane());
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->picker()->pillTexts(),
              (QStringList{QStringLiteral("Ctrl"), QStringLiteral("Shift"), QStringLiteral("D")}));
    EXPECT_EQ(pane->fnNote(), nullptr);
    EXPECT_EQ(pane->modeCaption(),
              QStringLiteral("Hold the key while you speak; release to transcribe."));

    pane->picker()->model().setErrorMessage(
        "ctrl+shift+d is already used by another app. Pick a different combo.");
    QTest::mouseClick(pane->picker()->box(), Qt::LeftButton);
    EXPECT_TRUE(pane->picker()->model().isListening());
    screenshot(QStringLiteral("settings-hotkeys-listening"));
    QTest::mouseClick(pane->picker()->box(), Qt::LeftButton);
    EXPECT_FALSE(pane->picker()->model().isListening());

    fixture.settings->set(SettingKeys::dictationHotkey(), std::string("Fn"));
    root->select(SettingsTab::Hotkeys);
    fixture.settle();
    pane = qobject_cast<HotkeysPane *>(root->currentPane());
    EXPECT_NE(pane->fnNote(), nullptr);
    screenshot(QStringLiteral("settings-hotkeys-fn"));
}

TEST_F(SettingsWindowTest, AboutIconSpringsToItsHoverSizeAndBack)
{
    auto &clock = test::testAnimationClock();
    auto *root = open(SettingsEntry::SettingsWindow);
    root->select(SettingsTab::About);
    auto *about = qobject_cast<AboutPane *>(root->currentPane());
    ASSERT_NE(about, nullptr);
    EXPECT_DOUBLE_EQ(about->iconScale(), 1.0);
    EXPECT_DOUBLE_EQ(about->iconGlowOpacity(), 0.0);

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(about->icon(), &enter);
    clock.advance(0.05);
    EXPECT_GT(about->iconScale(), 1.0);
    clock.advance(5.0);
    EXPECT_DOUBLE_EQ(about->iconScale(), 1.05);
    EXPECT_DOUBLE_EQ(about->iconGlowOpacity(), 0.25);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(about->icon(), &leave);
    clock.advance(5.0);
    EXPECT_DOUBLE_EQ(about->iconScale(), 1.0);
    EXPECT_DOUBLE_EQ(about->iconGlowOpacity(), 0.0);

    // The invalid address is shown, but as a disabled link.
    auto *broken = about->findChild<QAbstractButton *>(QStringLiteral("link_Report an issue"));
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->text(), QStringLiteral("not a valid address"));
    EXPECT_FALSE(broken->isEnabled());
    EXPECT_TRUE(about->findChild<QAbstractButton *>(QStringLiteral("link_Website"))->isEnabled());
}

} // namespace
} // namespace sayvelo
