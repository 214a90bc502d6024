// The streaming path: live text, the joined final parts, errors, cancels and a real Deepgram
// session against a local WebSocket server.
#include "DictationHarness.hpp"

#include "Dictation/DictationEngineFactory.hpp"

#include <AudioKit/AudioError.hpp>
#include <TranscriptionKit/StreamingUpdate.hpp>
#include <TranscriptionKit/WebSocketTransport.hpp>

#include <TestSupport/TestWebSocketServer.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::DictationHarness;
using test::ScriptedStreamingTranscriber;

/// A coordinator that streams through scripted sessions handed out in order.
class DictationStreamingTest : public ::testing::Test {
protected:
    DictationStreamingTest()
    {
        h.set(SettingKeys::streamingEnabled(), true);
        h.set(SettingKeys::deepgramAPIKey(), std::string("dg-key"));
        h.engines.streaming = {first, second};
        h.coordinator->onTranscriptionReady = [this](const std::string &text) {
            ready.push_back(text);
        };
        h.coordinator->onPasteSucceeded = [this](const std::string &) { previews += 1; };
        h.coordinator->onCloudRequestCompleted = [this](int) { credits += 1; };
        h.start();
    }

    /// Presses the hotkey and waits until warm-up `warmUp` has ended in the streaming state.
    void beginStreaming(int warmUp = 1)
    {
        h.press();
        ASSERT_TRUE(h.passWarmUp(warmUp));
        ASSERT_TRUE(h.stateIs(DictationState::streaming(""))) << h.coordinator->state().description();
    }

    std::shared_ptr<ScriptedStreamingTranscriber> first =
        std::make_shared<ScriptedStreamingTranscriber>();
    std::shared_ptr<ScriptedStreamingTranscriber> second =
        std::make_shared<ScriptedStreamingTranscriber>();
    DictationHarness h;
    std::vector<std::string> ready;
    int previews = 0;
    int credits = 0;
};

TEST_F(DictationStreamingTest, FinalPartsAreJoinedPastedAndStored)
{
    beginStreaming();
    h.recorder.pcm16ChunkStream()->send(std::string(3200, 'a'));
    h.recorder.pcm16ChunkStream()->send(std::string(3200, 'b'));
    first->push(StreamingUpdate::partial("hel"));
    EXPECT_TRUE(h.stateIs(DictationState::streaming("hel")));
    first->push(StreamingUpdate::final("hello"));
    first->push(StreamingUpdate::partial("wor"));
    EXPECT_TRUE(h.stateIs(DictationState::streaming("hello wor")));
    first->push(StreamingUpdate::final("world"));
    first->push(StreamingUpdate::partial("never settled"));
    EXPECT_TRUE(h.stateIs(DictationState::streaming("hello world never settled")));
    EXPECT_TRUE(h.until([&] { return first->sent().size() == 2; }));

    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    EXPECT_TRUE(h.until([&] { return !h.recorder.recording(); }));
    EXPECT_EQ(first->calls(), (std::vector<std::string>{"open", "finish"}));
    first->close();
    ASSERT_TRUE(h.stateIs(DictationState::idle()));

    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"hello world"});
    EXPECT_EQ(ready, std::vector<std::string>{"hello world"});
    EXPECT_EQ(previews, 0);
    EXPECT_EQ(credits, 0);
    const auto record = h.records().at(0);
    EXPECT_EQ(record.text, "hello world");
    EXPECT_EQ(record.backend, "deepgram");
    EXPECT_FALSE(record.originalText.has_value());
    EXPECT_DOUBLE_EQ(record.durationSeconds, 0.15);
    EXPECT_FALSE(h.overlay.isVisible());
}

// After an error update the microphone and the upload run on until the hotkey finishes them.
TEST_F(DictationStreamingTest, ErrorThenReleaseStopsTheRecorderAndStillDelivers)
{
    beginStreaming();
    first->push(StreamingUpdate::final("kept"));
    first->push(StreamingUpdate::error(TranscriptionError::networkError("reset")));
    ASSERT_TRUE(h.stateIs(DictationState::error("Network error: reset")));
    EXPECT_TRUE(h.overlay.isVisible());
    EXPECT_TRUE(h.recorder.recording());

    h.release();
    EXPECT_TRUE(h.until([&] { return !h.recorder.recording(); }));
    EXPECT_EQ(first->calls(), (std::vector<std::string>{"open", "finish"}));
    first->close();
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"kept"});
}

TEST_F(DictationStreamingTest, SuppressedPasteDeliversAndStoresOnly)
{
    h.coordinator->setSuppressPaste(true);
    beginStreaming();
    std::vector<DictationState> states;
    h.coordinator->addObserver([&](DictationCoordinator::Change change) {
        if (change == DictationCoordinator::Change::State) {
            states.push_back(h.coordinator->state());
        }
    });
    first->push(StreamingUpdate::final("test drive"));
    ASSERT_TRUE(h.stateIs(DictationState::streaming("test drive")));
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    first->close();
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    EXPECT_TRUE(h.paster.texts().empty());
    EXPECT_EQ(ready, std::vector<std::string>{"test drive"});
    EXPECT_EQ(h.records().size(), 1u);
    EXPECT_EQ(states, (std::vector{DictationState::streaming("test drive"),
                                   DictationState::transcribing(), DictationState::idle()}));
}

TEST_F(DictationStreamingTest, NoFinalTextEndsWithoutPasteOrRecord)
{
    beginStreaming();
    first->push(StreamingUpdate::partial("only partial"));
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    first->close();
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    EXPECT_TRUE(h.paster.texts().empty());
    EXPECT_TRUE(ready.empty());
    EXPECT_TRUE(h.records().empty());
    EXPECT_FALSE(h.overlay.isVisible());
}

// A cancelled session's late updates reach nothing, not even the next dictation's text.
TEST_F(DictationStreamingTest, CancelledSessionIsCancelledAndItsLateUpdatesIgnored)
{
    beginStreaming();
    first->push(StreamingUpdate::final("ghost"));
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    // The finish goes out on the pool after the state changed; the cancel comes after it.
    ASSERT_TRUE(h.until([&] { return first->calls().size() == 2; }));
    auto &cancelling = h.toggle();
    ASSERT_TRUE(h.until([&] { return cancelling.isDone(); }));
    // The session's cancel runs on the pool and may land just after the toggle has finished.
    EXPECT_TRUE(h.until([&] { return first->calls().size() == 3; }));
    EXPECT_EQ(first->calls(), (std::vector<std::string>{"open", "finish", "cancel"}));
    EXPECT_EQ(h.coordinator->state(), DictationState::idle());
    first->push(StreamingUpdate::final("late"));
    first->close();

    beginStreaming(2);
    second->push(StreamingUpdate::final("fresh"));
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    second->close();
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"fresh"});
    EXPECT_EQ(h.records().size(), 1u);
}

// A cancel while the paste is held is final: when the paste returns, the dictation begun since
// keeps its state, panel, microphone and text, and the cancelled text is not stored.
TEST_F(DictationStreamingTest, CancelWhileThePasteIsHeldLeavesTheNextDictationAlone)
{
    beginStreaming();
    first->push(StreamingUpdate::final("cancelled words"));
    ASSERT_TRUE(h.stateIs(DictationState::streaming("cancelled words")));
    h.paster.gate.close();
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    first->close();
    ASSERT_TRUE(h.until([&] { return h.paster.gate.waiters() == 1; }));
    ASSERT_EQ(h.coordinator->state(), DictationState::pasting());
    auto &cancelling = h.toggle();
    ASSERT_TRUE(h.until([&] { return cancelling.isDone(); }));
    ASSERT_EQ(h.coordinator->state(), DictationState::idle());

    beginStreaming(2);
    second->push(StreamingUpdate::final("fresh"));
    ASSERT_TRUE(h.stateIs(DictationState::streaming("fresh")));
    h.paster.gate.open();
    // The cancelled dictation's reader ends once its held paste has come back.
    ASSERT_TRUE(h.until([&] { return !first->updatesRead(); }));
    EXPECT_EQ(h.coordinator->state(), DictationState::streaming("fresh"));
    EXPECT_TRUE(h.overlay.isVisible());
    EXPECT_TRUE(h.recorder.recording());
    EXPECT_TRUE(h.records().empty());

    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    second->close();
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    // The held paste had already reached the paster; only the new text is stored.
    EXPECT_EQ(h.paster.texts(), (std::vector<std::string>{"cancelled words", "fresh"}));
    const auto records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, "fresh");
}

// A finish during the warm-up leaves a session nobody would finalise: it is cancelled and the
// dictation ends, instead of staying in "transcribing" with the microphone on.
TEST_F(DictationStreamingTest, FinishDuringWarmUpCancelsTheSessionAndEnds)
{
    h.recorder.holdFirstBuffer = true;
    h.toggle();
    ASSERT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::firstBufferWaits) == 1; }));
    ASSERT_EQ(h.coordinator->state(), DictationState::warmingUp());
    h.release();
    ASSERT_TRUE(h.stateIs(DictationState::transcribing()));
    h.clock.advance(150ms);
    ASSERT_TRUE(h.stateIs(DictationState::idle()));
    EXPECT_TRUE(h.until([&] { return first->calls().size() == 3; }));
    EXPECT_EQ(first->calls(), (std::vector<std::string>{"open", "finish", "cancel"}));
    EXPECT_FALSE(h.recorder.recording());
    EXPECT_FALSE(h.overlay.isVisible());
    EXPECT_TRUE(h.paster.texts().empty());
}

// A session opened before the microphone failed is closed properly, not left connected.
TEST_F(DictationStreamingTest, RecorderFailureCancelsTheOpenedSession)
{
    h.recorder.startError = std::make_exception_ptr(AudioError::noInputDevice());
    h.press();
    ASSERT_TRUE(h.stateIs(DictationState::error("No microphone found.")));
    EXPECT_TRUE(h.until([&] { return first->calls().size() == 2; }));
    EXPECT_EQ(first->calls(), (std::vector<std::string>{"open", "cancel"}));
    EXPECT_TRUE(h.overlay.isVisible());
}

// One dictation through the real Deepgram engine: 3,200-byte binary frames out, a final result
// back after "CloseStream", the text pasted and stored as "deepgram".
TEST(DictationStreamingDeepgram, RealEngineAgainstALocalServer)
{
    test::TestWebSocketServer::Options options;
    options.onMessage = [](const test::WebSocketMessage &message) {
        std::vector<test::ServerAction> actions;
        if (message.text && message.payload.find("CloseStream") != std::string::npos) {
            actions.push_back(test::ServerAction::sendText(
                R"({"type":"Results","is_final":true,"channel":{"alternatives":[)"
                R"({"transcript":"hello from deepgram","confidence":0.9}]}})"));
            actions.push_back(test::ServerAction::close());
        }
        return actions;
    };
    test::TestWebSocketServer server(options);
    auto base = server.url("");
    if (!base.empty() && base.back() == '/') {
        base.pop_back();
    }
    DictationHarness::Options harness;
    harness.addresses.deepgram = base;
    DictationHarness h(std::move(harness));
    h.engines.real = std::make_shared<ProviderEngineFactory>(ProviderEngineFactory::Services{
        .http = nullptr,
        .models = nullptr,
        .processes = nullptr,
        .chatSession = nullptr,
        .clock = &h.clock,
        .webSockets = defaultWebSocketTransportFactory()});
    h.set(SettingKeys::streamingEnabled(), true);
    h.set(SettingKeys::deepgramAPIKey(), std::string("dg-key"));
    h.start();

    h.press();
    ASSERT_TRUE(h.passWarmUp(1));
    ASSERT_TRUE(h.stateIs(DictationState::streaming("")));
    h.recorder.pcm16ChunkStream()->send(std::string(3200, '\x01'));
    h.recorder.pcm16ChunkStream()->send(std::string(3200, '\x02'));
    ASSERT_TRUE(h.until([&] { return server.messages().size() >= 2; }));
    h.release();
    ASSERT_TRUE(h.until([&] { return h.coordinator->state() == DictationState::idle(); }))
        << h.coordinator->state().description();

    const auto messages = server.messages();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_FALSE(messages[0].text);
    EXPECT_EQ(messages[0].payload, std::string(3200, '\x01'));
    EXPECT_EQ(messages[1].payload.size(), 3200u);
    EXPECT_EQ(server.handshakes().at(0).header("Authorization"), "Token dg-key");
    EXPECT_NE(server.handshakes().at(0).target.find("model=nova-3"), std::string::npos);
    EXPECT_EQ(h.paster.texts(), std::vector<std::string>{"hello from deepgram"});
    const auto records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].backend, "deepgram");
    EXPECT_EQ(records[0].text, "hello from deepgram");
}

} // namespace
} // namespace sayvelo
