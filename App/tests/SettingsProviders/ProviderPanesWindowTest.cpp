// The Speech and LLMs panes as widgets on the offscreen platform, with their screenshots.
#include "WindowTestSupport.hpp"
#include "ProvidersTestSupport.hpp"

#include <App/AppPlatform.hpp>
#include <Permissions/PermissionsCoordinator.hpp>
#include <Settings/LLMsPane.hpp>
#include <Settings/SettingsContext.hpp>
#include <Settings/SpeechPane.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SettingsTextFieldRow.hpp>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Shows settings panes over a temporary settings file and checks which rows are visible for the
// stored choices, what typing does, and how a failed save looks. A test writes its settings first
// and then calls show, which builds a pane, lets it load and keeps it until the next show. The
// small probes give fixed answers, so permissions and updates do not depend on the machine.
// RefusingKeyringPanesTest runs the same fixture over a keyring that rejects writes. NoUpdates
// never reports a version and ignores requests to check.
struct NoUpdates final : AppUpdates {
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override {}
};
// Reports the microphone as authorized without asking the system.
struct FixedMicrophone final : MicrophoneProbe {
    MicDiagnostics::Authorization authorization() override
    {
        return MicDiagnostics::Authorization::Authorized;
    }
};
// One type stands in for two of the probes handed to PermissionsCoordinator below, and grants
// both.
struct FixedDisplay final : DisplayAccessProbe {
    bool isGranted() override { return true; }
};
struct NoPages final : PrivacySettingsOpener {
    void open(PermissionCapability) override {}
};
// Finishes at once whatever the text. The string is taken by value so that the coroutine frame
// owns it, even if the task runs after the caller's string is gone.
Task<void> applyAnything(std::string) { co_return; }

class ProviderPanesTest : public testing::Test {
protected:
    // Cloud mode is on by default, and the Speech pane then hides the key rows. It is switched off
    // here so that tests start from the local face and turn the cloud on themselves. A null
    // keychain selects the in-memory one.
    explicit ProviderPanesTest(std::unique_ptr<KeychainStore> keychain = nullptr)
        : fixture(std::move(keychain))
    {
        fixture.settings->set(SettingKeys::cloudMode(), false);
    }

    // Each call makes a new pane that reads the settings as they are now. Resetting m_pane deletes
    // the previous pane, so references and child pointers taken from an earlier call are dead
    // afterwards.
    template <typename Pane> Pane &show()
    {
        auto *pane = new Pane(context);
        m_pane.reset(pane);
        pane->resize(640, 760);
        pane->show();
        settle();
        return *pane;
    }
    // The order matters: replies from the worker change the widgets, those changes may start
    // animations, and the events handled last bring the layout up to date.
    void settle()
    {
        fixture.settle();
        test::testAnimationClock().advance(2.0);
        QApplication::processEvents();
    }
    // Settles first, so text typed just before the call and the pills it brings up are in their
    // final state in the picture.
    void screenshot(const QString &name)
    {
        settle();
        test::saveScreenshot(*m_pane, name);
    }

    // Members are built in this order, and the context takes the settings, worker, permissions and
    // updates declared above it. Keep m_pane last: it is then destroyed first, while the things
    // its pane was built on are still there.
    test::ProvidersFixture fixture;
    ThreadPool pool{1};
    NoUpdates updates;
    PermissionsCoordinator permissions{
        fixture.queue, pool,
        {std::make_shared<FixedMicrophone>(), std::make_shared<FixedDisplay>(),
         std::make_shared<FixedDisplay>(), std::make_unique<NoPages>()}};
    SettingsContext context{*fixture.settings, fixture.worker, permissions, updates, false, "",
                            {}, [](std::string raw) { return applyAnything(std::move(raw)); },
                            nullptr};

private:
    std::unique_ptr<QWidget> m_pane;
};

class RefusingKeyringPanesTest : public ProviderPanesTest {
protected:
    RefusingKeyringPanesTest() : ProviderPanesTest(std::make_unique<test::RefusingKeychain>()) {}
};

// Selecting the old text makes the first key replace it, so the field ends up holding exactly the
// given text. Real key events are sent, so the row reacts as it does to a user.
void type(SettingsTextFieldRow &row, const QString &text)
{
    row.field()->setFocus();
    row.field()->selectAll();
    QTest::keyClicks(row.field(), text);
}

TEST_F(ProviderPanesTest, SpeechPaneShowsTheStoredChoicesAndItsCloudFace)
{
    // Both values must be stored before show. The chosen streaming service decides which streaming
    // key row is visible: AssemblyAI's here, with Deepgram's hidden.
    fixture.settings->set(SettingKeys::streamingEnabled(), true);
    fixture.settings->set(SettingKeys::streamingProvider(), std::string("assemblyai"));
    auto &pane = show<SpeechPane>();
    EXPECT_TRUE(pane.findChild<QWidget *>(QStringLiteral("openAIKey"))->isVisible());
    EXPECT_FALSE(pane.findChild<QWidget *>(QStringLiteral("groqKey"))->isVisible());
    EXPECT_TRUE(pane.findChild<QWidget *>(QStringLiteral("assemblyAIKey"))->isVisible());
    EXPECT_FALSE(pane.findChild<QWidget *>(QStringLiteral("deepgramKey"))->isVisible());
    EXPECT_FALSE(pane.findChild<QWidget *>(QStringLiteral("whisperModel"))->isVisible());
    auto *key = pane.findChild<QWidget *>(QStringLiteral("openAIKey"))
                    ->findChild<SettingsTextFieldRow *>();
    type(*key, QStringLiteral("sk-typed"));
    // Typing alone brings up the save pill; nothing has been saved yet.
    EXPECT_TRUE(key->isSaveShown());
    screenshot(QStringLiteral("settings-speech-local"));

    // An unknown mode shows the local engine with the whisper.cpp paths.
    fixture.settings->set(SettingKeys::localTranscriptionMode(), std::string("offline"));
    fixture.settings->set(SettingKeys::localTranscriptionEngine(), std::string("whisperCpp"));
    // From here on pane and key point into a deleted pane.
    auto &local = show<SpeechPane>();
    EXPECT_FALSE(local.findChild<QWidget *>(QStringLiteral("openAIKey"))->isVisible());
    EXPECT_TRUE(local.findChild<QWidget *>(QStringLiteral("whisperCppBinary"))->isVisible());
    screenshot(QStringLiteral("settings-speech-engine"));

    fixture.settings->set(SettingKeys::cloudMode(), true);
    auto &cloud = show<SpeechPane>();
    // With neither usage figures nor anyone signed in, the line falls back to the invitation to
    // sign in.
    EXPECT_EQ(cloud.findChild<QLabel *>(QStringLiteral("usageLine"))->text(),
              QStringLiteral("Sign in with Google to see your usage."));
    EXPECT_FALSE(cloud.findChild<QWidget *>(QStringLiteral("openAIKey"))->isVisible());
    screenshot(QStringLiteral("settings-speech-cloud"));
}

TEST_F(RefusingKeyringPanesTest, AFailedSaveKeepsThePillAndShowsTheReason)
{
    auto &pane = show<SpeechPane>();
    auto *holder = pane.findChild<SavedTextRow *>(QStringLiteral("openAIKey"));
    type(*holder->row(), QStringLiteral("sk-refused"));
    QTest::mouseClick(holder->row()->saveButton(), Qt::LeftButton);
    // The refusal is raised while the save is carried out and comes back as a reply, so the row
    // shows it only after settling.
    settle();
    EXPECT_TRUE(holder->row()->isSaveShown());
    EXPECT_TRUE(holder->errorLabel()->isVisible());
    // Just the prefix is fixed; the rest is the reason given by the failure.
    EXPECT_TRUE(holder->errorLabel()->text().startsWith(QStringLiteral("Not saved: ")));

}

TEST_F(ProviderPanesTest, LLMsPaneFollowsTheProviderAndWarnsOfAPlainRemoteEndpoint)
{
    fixture.settings->set(SettingKeys::reasoningProvider(), std::string("local"));
    fixture.settings->set(SettingKeys::localLLMEndpoint(),
                          std::string("http://192.168.1.20:8080/v1/chat/completions"));
    auto &pane = show<LLMsPane>();
    auto *endpoint = pane.findChild<SavedTextRow *>(QStringLiteral("credential_local"));
    EXPECT_TRUE(endpoint->isVisible());
    // This row holds an address rather than a secret, so its text stays readable.
    EXPECT_EQ(endpoint->row()->field()->echoMode(), QLineEdit::Normal);
    auto *warning = pane.findChild<QLabel *>(QStringLiteral("endpointWarning"));
    // The stored address is plain http to another machine, 192.168.1.20.
    EXPECT_TRUE(warning->isVisible());
    screenshot(QStringLiteral("settings-llms-local"));

    type(*endpoint->row(), QStringLiteral("http://127.0.0.1:8080/v1/chat/completions"));
    // No save or settle comes between the typing and this check, so the warning follows the text
    // in the field, not the stored endpoint. A loopback address clears it although it is still
    // plain http.
    EXPECT_FALSE(warning->isVisible());

    fixture.settings->set(SettingKeys::reasoningProvider(), std::string("anthropic"));
    auto &keys = show<LLMsPane>();
    EXPECT_TRUE(keys.findChild<QWidget *>(QStringLiteral("credential_anthropic"))->isVisible());
    EXPECT_FALSE(keys.findChild<QWidget *>(QStringLiteral("credential_local"))->isVisible());
    screenshot(QStringLiteral("settings-llms-anthropic"));

    fixture.settings->set(SettingKeys::cloudMode(), true);
    // The returned reference can be dropped because m_pane keeps the pane alive for the
    // screenshot.
    show<LLMsPane>();
    screenshot(QStringLiteral("settings-llms-cloud"));
}

} // namespace
} // namespace sayvelo
