// AssemblyAI's endpoint address, handshake header and the mapping of its turn messages.
#include "TranscriptionKit/AssemblyAIStreamingBackend.hpp"

#include "StreamingTestSupport.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/ManualClock.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sayvelo {
namespace {

// Runs the backend without a network: stub connections record the address and headers that open
// hands to their factory, and raw JSON goes straight into parseUpdate. The message half is
// table-driven, so each row at the end of the file becomes a test of its own that compares one
// message with the update expected from it, or with no update at all.
TEST(AssemblyAIStreamingBackend, OpensTheV3URLWithTheBareKeyWhateverTheLanguage)
{
    ManualClock clock;
    test::StubConnections connections;
    AssemblyAIStreamingBackend engine("k-123", clock, connections.factory());

    // The language leaves no trace: the address expected below holds only the sample rate and the
    // encoding.
    engine.open("de");

    EXPECT_EQ(AssemblyAIStreamingBackend::makeURL(),
              "wss://streaming.assemblyai.com/v3/ws?sample_rate=16000&encoding=pcm_s16le");
    // Stops the test here if nothing was opened, since front() on an empty list is undefined.
    ASSERT_EQ(connections.all().size(), 1u);
    EXPECT_EQ(connections.all().front().url, AssemblyAIStreamingBackend::makeURL());
    // Compares the whole list, so a prefix before the key or a second header would fail too.
    EXPECT_EQ(connections.all().front().headers, (WebSocketHeaders{{"Authorization", "k-123"}}));
    EXPECT_EQ(engine.name(), "assemblyai");
}

class AssemblyAIMessages : public testing::TestWithParam<test::MessageCase> {};

TEST_P(AssemblyAIMessages, MapToUpdates)
{
    EXPECT_EQ(AssemblyAIStreamingBackend::parseUpdate(GetParam().json), GetParam().expected);
}

// A missing end_of_turn counts as false, but the number 1 in its place voids the message instead
// of passing for true. An empty transcript gives no update even at the end of a turn, and the
// trailing space of "hel " is kept. An error's text is taken from "error", then "message", then a
// fixed phrase.
INSTANTIATE_TEST_SUITE_P(
    Cases, AssemblyAIMessages,
    testing::Values(
        test::MessageCase{"TurnInProgress",
                          R"({"type":"Turn","transcript":"hel ","end_of_turn":false})",
                          StreamingUpdate::partial("hel ")},
        test::MessageCase{"TurnEnded",
                          R"({"type":"Turn","transcript":"Hello.","end_of_turn":true})",
                          StreamingUpdate::final("Hello.")},
        test::MessageCase{"NoEndOfTurn", R"({"type":"Turn","transcript":"hel"})",
                          StreamingUpdate::partial("hel")},
        test::MessageCase{"EmptyTranscript",
                          R"({"type":"Turn","transcript":"","end_of_turn":true})", std::nullopt},
        test::MessageCase{"NoType", R"({"transcript":"hel"})", std::nullopt},
        test::MessageCase{"OtherType", R"({"type":"Begin","transcript":"hel"})", std::nullopt},
        test::MessageCase{"WrongKind", R"({"type":"Turn","transcript":"x","end_of_turn":1})",
                          std::nullopt},
        test::MessageCase{"NotJSON", "Turn", std::nullopt},
        test::MessageCase{"ErrorPrefersError",
                          R"({"type":"Error","error":"bad key","message":"m"})",
                          StreamingUpdate::error(TranscriptionError::invalidResponse("bad key"))},
        test::MessageCase{"ErrorWithMessage", R"({"type":"Error","message":"m"})",
                          StreamingUpdate::error(TranscriptionError::invalidResponse("m"))},
        test::MessageCase{
            "ErrorWithNeither", R"({"type":"Error"})",
            StreamingUpdate::error(TranscriptionError::invalidResponse("AssemblyAI error"))}),
    test::messageCaseName);

} // namespace
} // namespace sayvelo
