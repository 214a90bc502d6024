// A real dictation as a user lives it: the sayvelo executable on the test desktop, right Alt
// held (or tapped) with XTest, speech played into the virtual microphone, the text typed into
// another application, the clipboard given back, the record stored and the preview shown.
#include "EndToEndDesktop.hpp"
#include "TranscriptionServer.hpp"

#include "AudioFixtures.hpp"

#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <TestSupport/TestWebSocketServer.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

constexpr const char *kSpoken = "send the report to Dana by Friday";
constexpr const char *kEarlierClipboard = "text the user copied before";

class EndToEndDictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(desktop.open()) << "no X display";
        speech = test::spokenPhrase(session.folders, kSpoken);
        // The tests' limits on uploaded and streamed audio scale with this duration, so an empty
        // phrase would leave them nothing to measure.
        ASSERT_GT(speech.duration(), 1.0);
    }

    // Nothing in this class writes the file: it has to be in the session's folder once SetUp() has
    // called spokenPhrase().
    std::filesystem::path speechFile() const { return session.folders.file("speech16k.wav"); }

    // A failed ASSERT here returns from this helper alone, so callers check HasFatalFailure()
    // before they press a key. The target comes second and has the keyboard focus when this
    // returns normally, ready for the text.
    void startAppAndTarget(const std::vector<std::string> &deployment)
    {
        ASSERT_TRUE(session.startApp(SAYVELO_APP_BINARY, deployment)) << session.appLogText();
        ASSERT_TRUE(session.startTarget(E2E_TARGET_BINARY, kEarlierClipboard))
            << test::TempDir::read(session.folders.file("target.log"));
    }

    /// What the user sees and what is stored once the dictation of `text` is over.
    void expectDictationLanded(const std::string &text, const std::string &backend, bool preview)
    {
        const bool typed = test::eventually(
            [&] {
                const auto state = session.targetState();
                return state && state->field == text;
            },
            60s);
        ASSERT_TRUE(typed) << "field: " << session.targetState().value_or(e2e::TargetState{}).field
                           << "\n"
                           << session.appLogText();
        // Looked for ahead of the clipboard and the database, whose waits of up to 20 and 30
        // seconds could outlast the panel.
        if (preview) {
            // Shown for five seconds after the paste.
            EXPECT_TRUE(test::eventually(
                [&] { return desktop.showsPreviewPanel(session.app->pid()); }, 20s))
                << "no preview panel on screen";
        }
        // The target keeps reading a clipboard it doesn't own for just 2 seconds after its text
        // changes, so the earlier text must be back within that time to show up in the state file.
        EXPECT_TRUE(test::eventually(
            [&] {
                const auto state = session.targetState();
                return state && state->clipboard == kEarlierClipboard;
            },
            20s))
            << "clipboard: " << session.targetState().value_or(e2e::TargetState{}).clipboard;

        std::vector<TranscriptionRecord> records;
        test::eventually(
            [&] {
                // Opened afresh on each try while the application is still running, as the record
                // may be stored later than the text is typed.
                Database database(session.database());
                records = TranscriptionsStore(database).recent();
                return !records.empty();
            },
            30s);
        // Also catches the wait above running out, which leaves the list empty. Two records would
        // mean one dictation was stored twice.
        ASSERT_EQ(records.size(), 1u) << session.appLogText();
        EXPECT_EQ(records[0].text, text);
        EXPECT_EQ(records[0].backend, backend);
        record = records[0];
    }

    e2e::XDesktop desktop;
    // Outlives the servers, which are locals of the test bodies; its destructor ends the
    // application and removes the keys from the shared keyring.
    e2e::Session session;
    PCMBuffer speech;
    TranscriptionRecord record;
};

struct ActivationCase {
    const char *mode;
};
// GoogleTest finds this by argument-dependent lookup and prints the mode in place of the struct's
// raw bytes.
void PrintTo(const ActivationCase &value, std::ostream *out)
{
    *out << value.mode;
}

class BatchDictation : public EndToEndDictation,
                       public ::testing::WithParamInterface<ActivationCase> {};

TEST_P(BatchDictation, SpokenTextIsTypedIntoTheTargetAndStored)
{
    // The server gives this answer whatever the audio says, so the capital and the full stop show
    // that the typed text came from the response.
    const std::string text = "Send the report to Dana by Friday.";
    e2e::TranscriptionServer transcription(text);
    session.configure([&](SettingsStore &settings) {
        // Has to match the bearer key TranscriptionServer checks for; with another key it answers
        // 400 and keeps no audio.
        settings.set(SettingKeys::openAIAPIKey(), std::string("sk-e2e"));
        settings.set(SettingKeys::activationMode(), std::string(GetParam().mode));
    });
    startAppAndTarget({"OpenAIBaseURL=" + transcription.server.baseUrl()});
    if (HasFatalFailure()) {
        return;
    }

    const bool tap = std::string(GetParam().mode) == "tap";
    // Counted before the key goes down, so that the wait below needs a new entry: with 0 in the
    // log now, it waits for 1.
    const auto recordings = session.appLogCount("pipeline.recording");
    if (tap) {
        desktop.tap(e2e::XDesktop::kRightAlt);
    } else {
        desktop.key(e2e::XDesktop::kRightAlt, true);
    }
    // Speech played before recording has begun would lose its first words.
    ASSERT_TRUE(test::eventually(
        [&] { return session.appLogCount("pipeline.recording") > recordings; }, 30s))
        << session.appLogText();
    ASSERT_TRUE(session.play(speechFile()));
    // play() returns after the last sample has been played, so the key event that ends the
    // dictation can't cut the phrase short.
    if (tap) {
        desktop.tap(e2e::XDesktop::kRightAlt);
    } else {
        desktop.key(e2e::XDesktop::kRightAlt, false);
    }

    expectDictationLanded(text, "openai", true);
    const auto uploads = transcription.uploaded();
    ASSERT_EQ(uploads.size(), 1u);
    // The silence around the speech is trimmed away, the speech itself kept.
    const double uploaded = uploads[0].duration();
    // For a phrase of 2 s the upload must last more than 1.5 s and less than 2.6 s.
    EXPECT_GT(uploaded, speech.duration() * 0.75);
    EXPECT_LT(uploaded, speech.duration() + 0.6);
    // The stored duration is that of the trimmed upload, to within 10 ms, not the time the key was
    // held.
    EXPECT_NEAR(record.durationSeconds, uploaded, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Activation, BatchDictation,
                         ::testing::Values(ActivationCase{"push"}, ActivationCase{"tap"}),
                         [](const auto &info) { return std::string(info.param.mode); });

TEST_F(EndToEndDictation, LiveStreamingTypesTheFinalTranscript)
{
    const std::string text = "send the report to Dana by Friday";
    test::TestWebSocketServer::Options options;
    // Audio frames get no reply. The transcript is sent, and the connection closed, once the
    // client's CloseStream text message arrives, so the typed text depends on the application
    // ending its stream properly.
    options.onMessage = [text](const test::WebSocketMessage &message) {
        std::vector<test::ServerAction> actions;
        if (message.text && message.payload.find("CloseStream") != std::string::npos) {
            actions.push_back(test::ServerAction::sendText(
                R"({"type":"Results","is_final":true,"channel":{"alternatives":[)"
                R"({"transcript":")" +
                text + R"(","confidence":0.9}]}})"));
            actions.push_back(test::ServerAction::close());
        }
        return actions;
    };
    test::TestWebSocketServer deepgram(options);
    auto base = deepgram.url("");
    // The emptiness check comes first because back() is undefined on an empty string.
    if (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    session.configure([&](SettingsStore &settings) {
        settings.set(SettingKeys::streamingEnabled(), true);
        settings.set(SettingKeys::deepgramAPIKey(), std::string("dg-e2e"));
    });
    startAppAndTarget({"DeepgramBaseURL=" + base});
    if (HasFatalFailure()) {
        return;
    }

    desktop.key(e2e::XDesktop::kRightAlt, true);
    // Audio flows once the first frame arrives.
    ASSERT_TRUE(deepgram.waitForMessages(1, 30s)) << session.appLogText();
    ASSERT_TRUE(session.play(speechFile()));
    desktop.key(e2e::XDesktop::kRightAlt, false);

    // The preview follows batch dictations only.
    expectDictationLanded(text, "deepgram", false);
    EXPECT_EQ(deepgram.handshakes().at(0).header("Authorization"), "Token dg-e2e");
    // Text messages count as 0 bytes, leaving the audio alone. For a phrase of 2 s the sum must
    // exceed 2 * 32000 * 0.9 = 57600 bytes.
    std::size_t audioBytes = 0;
    for (const auto &message : deepgram.messages()) {
        audioBytes += message.text ? 0 : message.payload.size();
    }
    // 16-bit mono at 16 kHz: the whole phrase went out.
    EXPECT_GT(static_cast<double>(audioBytes), speech.duration() * 32000.0 * 0.9);
    EXPECT_GT(record.durationSeconds, speech.duration() * 0.9);
}

} // namespace
} // namespace sayvelo
