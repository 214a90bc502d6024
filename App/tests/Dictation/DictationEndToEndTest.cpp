// One spoken dictation end to end without a window: speech padded with silence goes through the
// real cloud Whisper engine to a local OpenAI-compatible server, the paste service with a fake
// keystroke, and a SQLite file in a temporary folder.
#include "DictationHarness.hpp"

#include "AudioFixtures.hpp"

#include "Dictation/DictationCredits.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationPaster.hpp"

#include <AudioKit/WAVEncoder.hpp>
#include <Core/ManualClock.hpp>
#include <Core/SystemClock.hpp>
#include <TextInjectionKit/FakePaster.hpp>
#include <TextInjectionKit/InMemoryPasteboard.hpp>
#include <TextInjectionKit/PasteService.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <TestSupport/Multipart.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/RealClock.hpp>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sayvelo {
namespace {

// Runs dictations through the harness with a real ProviderEngineFactory and CurlHTTPClient, so
// that releasing the key ends in an HTTP upload to a server inside the test. The success path
// catches the upload in the server's handler and then measures the callbacks, pasteboard and
// stored record against it. The failure path repeats one dictation for three broken servers and
// looks at the error state and the press that follows. Both set h.engines.real after building the
// harness, because it needs the address of h.clock, and before h.start(). The upload is
// asynchronous, so results are read only after h.until has seen it finish.
TEST(DictationEndToEnd, SpokenPhraseIsTrimmedTranscribedPastedAndStored)
{
    test::TempDir dir;
    const PCMBuffer speech = test::spokenPhrase(dir, "send the report to Dana by Friday");
    ASSERT_GT(speech.duration(), 1.0);
    // At 16 kHz this is 1 s of silence in front, and the 24000 samples below are 1.5 s behind, so
    // an untrimmed upload would be 2.5 s longer than the speech.
    PCMBuffer padded(std::vector<float>(16000, 0.0F));
    padded.append(speech.samples);
    padded.append(std::vector<float>(24000, 0.0F));

    // Shared between the server's handler and the test body. Declared before the server, so they
    // outlive the handler that refers to them.
    std::mutex mutex;
    std::optional<PCMBuffer> uploaded;
    std::string model;
    test::TestHttpServer server;
    server.setHandler([&](const test::RecordedRequest &request) {
        test::ScriptedResponse response;
        const auto fields = test::multipartFields(request.header("Content-Type"), request.body);
        // A wrong path, form or key gets a 400 and leaves `uploaded` empty. The expected key is
        // the one stored under cloudDeviceAPIKey below.
        if (request.path != "/v1/audio/transcriptions" || !fields || !fields->contains("file") ||
            request.header("Authorization") != "Bearer device-key") {
            response.status = 400;
            response.body = R"({"error":{"message":"bad request"}})";
            return response;
        }
        {
            std::lock_guard lock(mutex);
            uploaded = WAVEncoder::decode(fields->at("file"));
            model = fields->contains("model") ? fields->at("model") : "";
        }
        response.body = R"({"text":"Send the report to Dana by Friday.","language":"english"})";
        return response;
    });

    // The paste service over an in-memory pasteboard, with a keystroke that only counts.
    auto pasteboard = std::make_unique<InMemoryPasteboard>();
    // The service takes ownership of both fakes, so plain pointers are kept for the checks. They
    // stay valid as long as pasteService, which is declared before the harness and so outlives it.
    auto *board = pasteboard.get();
    auto keystroke = std::make_unique<FakePaster>();
    auto *keystrokes = keystroke.get();
    SystemClock pasteClock;
    PasteService pasteService(std::move(pasteboard), std::move(keystroke),
                              std::chrono::milliseconds(50), pasteClock);
    PasteServiceDictationPaster paster(pasteService);

    test::DictationHarness::Options options;
    options.database = std::make_unique<Database>(dir.file("tolvane.sqlite"));
    options.cloudBaseURL = server.baseUrl();
    options.paster = &paster;
    test::DictationHarness h(std::move(options));
    h.engines.real = std::make_shared<ProviderEngineFactory>(ProviderEngineFactory::Services{
        .http = std::make_shared<CurlHTTPClient>(test::realClock()),
        .models = nullptr,
        .processes = nullptr,
        .chatSession = nullptr,
        .clock = &h.clock,
        .webSockets = {}});
    h.set(SettingKeys::cloudDeviceAPIKey(), std::string("device-key"));
    h.start();
    // One list for all three callbacks, so the comparison at the end checks their order and number
    // as well as their values.
    std::vector<std::string> calls;
    h.coordinator->onCloudRequestCompleted = [&](int credits) {
        calls.push_back("credits " + std::to_string(credits));
    };
    h.coordinator->onTranscriptionReady = [&](const std::string &text) {
        calls.push_back("ready " + text);
    };
    h.coordinator->onPasteSucceeded = [&](const std::string &text) {
        calls.push_back("pasted " + text);
    };

    h.press();
    ASSERT_TRUE(h.passWarmUp(1));
    ASSERT_TRUE(h.stateIs(DictationState::recording()));
    // FakeRecorder::stop returns whatever `buffer` holds at that moment, so the audio must be in
    // place before the release.
    h.recorder.buffer = padded;
    h.release();
    // Both conditions are needed: the keystroke comes before the dictation has wound up, and idle
    // alone is also the state of a dictation that pasted nothing.
    ASSERT_TRUE(h.until([&] { return keystrokes->invocationCount() == 1 &&
                                      h.coordinator->state() == DictationState::idle(); }))
        << h.coordinator->state().description();

    std::lock_guard lock(mutex);
    ASSERT_TRUE(uploaded.has_value()) << "the upload was not a 16 kHz mono WAV";
    EXPECT_EQ(model, "whisper-1");
    // The silence around the speech is gone; the speech itself is not cut into.
    const double trimmed = uploaded->duration();
    // For a 2 s phrase the padded recording is 4.5 s, and the upload must lie between 1.5 s and
    // 2.05 s. Leaving either stretch of silence in breaks the upper bound.
    EXPECT_LT(trimmed, speech.duration() + 0.05);
    EXPECT_GT(trimmed, speech.duration() * 0.75);

    const std::string text = "Send the report to Dana by Friday.";
    // Credits are worked out from the length of the uploaded audio, not of the padded recording.
    const int credits = dictationCredits(trimmed);
    EXPECT_EQ(calls, (std::vector<std::string>{"credits " + std::to_string(credits),
                                               "ready " + text, "pasted " + text}));
    // The pasteboard started out empty, so giving it back means empty again; the dictated text
    // left behind would count as an item.
    EXPECT_EQ(board->currentItems().size(), 0u) << "the pasteboard was not given back";

    const auto records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, text);
    EXPECT_EQ(records[0].backend, "openai");
    EXPECT_EQ(records[0].language, "english");
    // The tolerance covers rounding only: the stored duration is that of the trimmed audio.
    EXPECT_NEAR(records[0].durationSeconds, trimmed, 1e-9);
    EXPECT_FALSE(records[0].originalText.has_value());
}

// A provider that refuses the key, is not there or never answers: the reason stays on the panel
// until the next press, and nothing is pasted or stored.
TEST(DictationEndToEnd, FailingProviderLeavesItsReasonOnThePanelUntilTheNextPress)
{
    using namespace std::chrono_literals;
    enum class Server { RefusesTheKey, Down, NeverAnswers };
    struct Row {
        const char *what;
        Server server;
        std::string message;
    };
    const std::string refusal = R"({"error":{"message":"Incorrect API key provided"}})";
    // The 401 message ends with the raw response body, JSON included. For the stopped server only
    // the start of the message is given.
    const Row rows[] = {
        {"wrong key", Server::RefusesTheKey, "Transcription service returned HTTP 401: " + refusal},
        {"server down", Server::Down, "Network error: "},
        {"never answers", Server::NeverAnswers, "Network error: The request timed out."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        test::TestHttpServer server;
        test::ScriptedResponse response;
        response.status = 401;
        response.body = refusal;
        response.stall = row.server == Server::NeverAnswers;
        server.enqueue(response);
        // Stopped before its address is read below, so the client gets a real address at which
        // nothing listens.
        if (row.server == Server::Down) {
            server.stop();
        }
        // The client's idle time-out runs on a clock of its own, which the test moves on.
        ManualClock networkClock;
        test::DictationHarness::Options options;
        options.addresses.openAI = server.baseUrl();
        test::DictationHarness h(std::move(options));
        // networkClock is separate from h.clock, so moving it on for the time-out leaves the
        // engine's clock alone. It is declared before the harness and so outlives the client that
        // uses it.
        h.engines.real = std::make_shared<ProviderEngineFactory>(
            ProviderEngineFactory::Services{.http = std::make_shared<CurlHTTPClient>(networkClock),
                                            .models = nullptr,
                                            .processes = nullptr,
                                            .chatSession = nullptr,
                                            .clock = &h.clock,
                                            .webSockets = {}});
        h.start();

        auto &finishing = h.dictate(test::tone(1.0));
        if (row.server == Server::NeverAnswers) {
            // The clock stands still until the request has arrived, so the time-out strikes while
            // waiting for the answer and not while connecting.
            ASSERT_TRUE(h.until([&] { return server.requestCount() == 1; }));
            // The client notes its last upload progress on its own thread: the time-out counts
            // from whichever moment that was, so the clock moves on until it has passed.
            ASSERT_TRUE(h.until([&] {
                // If progress is noted at 61 s, just after the first jump, the second jump to 122
                // s puts a further 61 s behind it. A single jump could miss the time-out and wait
                // forever.
                networkClock.advance(61s);
                return finishing.isDone();
            }));
        } else {
            ASSERT_TRUE(h.until([&] { return finishing.isDone(); }));
        }
        const auto &state = h.coordinator->state();
        ASSERT_TRUE(state.is(DictationState::Kind::Error)) << state.description();
        if (row.server == Server::Down) {
            // The rest is libcurl's own description of the refused connection.
            EXPECT_TRUE(state.message().starts_with(row.message)) << state.message();
        } else {
            EXPECT_EQ(state.message(), row.message);
        }
        EXPECT_TRUE(h.overlay.isVisible());
        EXPECT_TRUE(h.paster.texts().empty());
        EXPECT_TRUE(h.records().empty());

        // Visibility alone cannot tell an old panel from a new one. One more hide with the panel
        // visible again shows that the error was taken down and replaced.
        const int hides = h.overlay.hideCount();
        h.press();
        // The first start belongs to the failed dictation, the second to this press. The state
        // stays at warming up because passWarmUp is not called for it.
        ASSERT_TRUE(h.until([&] { return h.recorder.count(&test::FakeRecorder::starts) == 2; }));
        EXPECT_EQ(h.coordinator->state(), DictationState::warmingUp());
        EXPECT_EQ(h.overlay.hideCount(), hides + 1);
        EXPECT_TRUE(h.overlay.isVisible());
    }
}

} // namespace
} // namespace sayvelo
