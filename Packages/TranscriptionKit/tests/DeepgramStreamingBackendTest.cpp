// Deepgram's endpoint address, handshake header and the mapping of its result messages.
#include "TranscriptionKit/DeepgramStreamingBackend.hpp"

#include "StreamingTestSupport.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/ManualClock.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace sayvelo {
namespace {

using namespace std::string_literals;

// The part of the query that does not depend on the language, in the exact order makeURL writes
// it. The expectations compare whole strings, so a parameter that moves fails them even though the
// address would mean the same.
constexpr const char *kQuery = "model=nova-3&encoding=linear16&sample_rate=16000&channels=1"
                               "&interim_results=true&punctuate=true&smart_format=true";

TEST(DeepgramStreamingBackend, BuildsTheListenURLWithTheLanguageLast)
{
    // The s suffix makes the left operand a std::string, because two character pointers cannot be
    // added.
    const std::string base = "wss://api.deepgram.com/v1/listen?"s + kQuery;
    EXPECT_EQ(DeepgramStreamingBackend::makeURL(std::nullopt, "nova-3"), base);
    // An empty language counts as no language, so no bare "&language=" is left at the end.
    EXPECT_EQ(DeepgramStreamingBackend::makeURL("", "nova-3"), base);
    EXPECT_EQ(DeepgramStreamingBackend::makeURL("de", "nova-3"), base + "&language=de");
    // Model and language are percent-encoded: the space becomes %20 and the ampersand %26, so
    // "nova 3&x" stays one value instead of starting a parameter named x. The slash that ends the
    // base address is not doubled before v1.
    EXPECT_EQ(DeepgramStreamingBackend::makeURL("en US", "nova 3&x", "ws://127.0.0.1:9/"),
              "ws://127.0.0.1:9/v1/listen?model=nova%203%26x&encoding=linear16&sample_rate=16000"
              "&channels=1&interim_results=true&punctuate=true&smart_format=true&language=en%20US");
}

TEST(DeepgramStreamingBackend, OpensWithTheLanguageAndOneTokenHeader)
{
    ManualClock clock;
    test::StubConnections connections;
    DeepgramStreamingBackend engine("k-123", "nova-3", clock, connections.factory());

    engine.open("de");

    // Stops the test here if nothing was opened, since front() on an empty list is undefined.
    ASSERT_EQ(connections.all().size(), 1u);
    EXPECT_EQ(connections.all().front().url, DeepgramStreamingBackend::makeURL("de", "nova-3"));
    // Compares the whole header list, so an additional header fails the test as well as a wrong
    // token.
    EXPECT_EQ(connections.all().front().headers,
              (WebSocketHeaders{{"Authorization", "Token k-123"}}));
    EXPECT_EQ(engine.name(), "deepgram");
    EXPECT_EQ(engine.model(), "nova-3");
}

// Needs no engine or connection, because parseUpdate is static and depends on the message text
// alone.
class DeepgramMessages : public testing::TestWithParam<test::MessageCase> {};

TEST_P(DeepgramMessages, MapToUpdates)
{
    EXPECT_EQ(DeepgramStreamingBackend::parseUpdate(GetParam().json), GetParam().expected);
}

// Builds a result message around its two arguments. `extra` must be empty or bring its own
// trailing comma, and `transcript` goes in unescaped, so it may hold no quote or backslash. The
// second alternative, "other", must not show up in an update, which proves that the first one is
// taken.
const auto kResult = [](const char *extra, const char *transcript) {
    return std::string(R"({"type":"Results",)") + extra +
           R"("channel":{"alternatives":[{"transcript":")" + transcript +
           R"(","confidence":0.9},{"transcript":"other"}]}})";
};

// An expected std::nullopt means the message yields no update. A missing is_final reads as
// partial, while one of the wrong type drops the whole message, text included. An empty transcript
// is dropped even when final. Input that is not JSON or not UTF-8 must come back as nothing
// instead of throwing. Only the exact type "Error" makes an error, with a fixed text when the
// message is absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepgramMessages,
    testing::Values(
        test::MessageCase{"Interim", kResult(R"("is_final":false,)", " hel"),
                          StreamingUpdate::partial(" hel")},
        test::MessageCase{"Final", kResult(R"("is_final":true,)", "Hello."),
                          StreamingUpdate::final("Hello.")},
        test::MessageCase{"NoIsFinal", kResult("", "hel"), StreamingUpdate::partial("hel")},
        test::MessageCase{"AnyTypeWithText", R"({"channel":{"alternatives":[{"transcript":"x"}]}})",
                          StreamingUpdate::partial("x")},
        test::MessageCase{"EmptyTranscript", kResult(R"("is_final":true,)", ""), std::nullopt},
        test::MessageCase{"NoAlternatives", R"({"is_final":true,"channel":{"alternatives":[]}})",
                          std::nullopt},
        test::MessageCase{"Metadata", R"({"type":"Metadata","request_id":"r"})", std::nullopt},
        test::MessageCase{"ChannelWithoutAlternatives", R"({"channel":{}})", std::nullopt},
        test::MessageCase{"AlternativeWithoutTranscript", R"({"channel":{"alternatives":[{}]}})",
                          std::nullopt},
        test::MessageCase{"WrongKind",
                          R"({"is_final":"yes","channel":{"alternatives":[{"transcript":"x"}]}})",
                          std::nullopt},
        test::MessageCase{"NotJSON", "Results", std::nullopt},
        test::MessageCase{"NotUTF8", "{\"channel\":{\"alternatives\":[{\"transcript\":\"\xff\"}]}}",
                          std::nullopt},
        test::MessageCase{"ErrorWithMessage", R"({"type":"Error","message":"bad audio"})",
                          StreamingUpdate::error(TranscriptionError::invalidResponse("bad audio"))},
        test::MessageCase{
            "ErrorWithoutMessage", R"({"type":"Error"})",
            StreamingUpdate::error(TranscriptionError::invalidResponse("Deepgram error"))},
        test::MessageCase{"ErrorIsCaseSensitive", R"({"type":"error","message":"m"})",
                          std::nullopt}),
    test::messageCaseName);

} // namespace
} // namespace sayvelo
