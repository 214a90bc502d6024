// Where the first-run wizard opens under a real window manager: over the middle of the main
// window, where the window manager put that, not where it stood before it was placed.
#include "ApplicationFolders.hpp"
#include "OpenboxSession.hpp"
#include "WindowTestSupport.hpp"

#include <App/MainWindow.hpp>
#include <App/SayveloApp.hpp>
#include <App/WindowPlacement.hpp>
#include <Main/MainShell.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

constexpr int kDeadline = test::kWindowWaitMs;

class OnboardingPlacementTest : public test::OpenboxTest {
protected:
    test::ApplicationFolders folders;
};

TEST_F(OnboardingPlacementTest, TheWizardOpensOverTheMiddleOfThePlacedMainWindow)
{
    SettingsStore(std::make_unique<SystemDefaultsStore>(folders.settingsFile()),
                  std::make_unique<InMemoryKeychainStore>())
        .set(SettingKeys::onboardingCompleted(), false);
    test::qtTestApplication();
    SayveloApp app;
    app.launch(std::nullopt, {});
    MainWindow *window = app.mainWindows().front();
    auto *shell = window->findChild<MainShell *>();
    ASSERT_NE(shell, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->onboardingSheet() != nullptr; }, kDeadline))
        << "no first-run wizard";
    QDialog *sheet = shell->onboardingSheet();
    ASSERT_TRUE(framed(*sheet)) << "the wizard never came on screen";
    ASSERT_TRUE(isPlaced(*window));

    expectCentredOver(sheet->frameGeometry(), window->frameGeometry(), 0, "the wizard");
    saveDesktop(QStringLiteral("onboarding-sheet-over-main-window"));
}

} // namespace
} // namespace sayvelo
