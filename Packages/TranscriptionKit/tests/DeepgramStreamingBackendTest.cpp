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

constexpr const char *kQuery = "model=nova-3&encoding=linear16&sample_rate=16000&channels=1"
                               "&interim_results=true&punctuate=true&smart_format=true";

TEST(DeepgramStreamingBackend, BuildsTheListenURLWithTheLanguageLast)
{
    const std::string base = "wss://api.deepgram.com/v1/listen?"s + kQuery;
    EXPECT_EQ(DeepgramStreamingBackend::makeURL(std::nullopt, "nova-3"), base);
    EXPECT_EQ(DeepgramStreamingBackend::makeURL("", "nova-3"), base);
    EXPECT_EQ(DeepgramStreamingBackend::makeURL("de", "nova-3"), base + "&language=de");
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

    ASSERT_EQ(connections.all().size(), 1u);
    EXPECT_EQ(connections.all().front().url, DeepgramStreamingBackend::makeURL("de", "nova-3"));
    EXPECT_EQ(connections.all().front().headers,
              (WebSocketHeaders{{"Authorization", "Token k-123"}}));
    EXPECT_EQ(engine.name(), "deepgram");
    EXPECT_EQ(engine.model(), "nova-3");
}

struct MessageCase {
    const char *name;
    std::string json;
    std::optional<StreamingUpdate> expected;
};

class DeepgramMessages : public testing::TestWithParam<MessageCase> {};

TEST_P(DeepgramMessages, MapToUpdates)
{
    EXPECT_EQ(DeepgramStreamingBackend::parseUpdate(GetParam().json), GetParam().expected);
}

const auto kResult = [](const char *extra, const char *transcript) {
    return std::string(R"({"type":"Results",)") + extra +
           R"("channel":{"alternatives":[{"transcript":")" + transcript +
           R"(","confidence":0.9},{"transcript":"other"}]}})";
};

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepgramMessages,
    testing::Values(
        MessageCase{"Interim", kResult(R"("is_final":false,)", " hel"),
                    StreamingUpdate::partial(" hel")},
        MessageCase{"Final", kResult(R"("is_final":true,)", "Hello."),
                    StreamingUpdate::final("Hello.")},
        MessageCase{"NoIsFinal", kResult("", "hel"), StreamingUpdate::partial("hel")},
        MessageCase{"AnyTypeWithText", R"({"channel":{"alternatives":[{"transcript":"x"}]}})",
                    StreamingUpdate::partial("x")},
        MessageCase{"EmptyTranscript", kResult(R"("is_final":true,)", ""), std::nullopt},
        MessageCase{"NoAlternatives", R"({"is_final":true,"channel":{"alternatives":[]}})",
                    std::nullopt},
        MessageCase{"Metadata", R"({"type":"Metadata","request_id":"r"})", std::nullopt},
        MessageCase{"ChannelWithoutAlternatives", R"({"channel":{}})", std::nullopt},
        MessageCase{"AlternativeWithoutTranscript", R"({"channel":{"alternatives":[{}]}})",
                    std::nullopt},
        MessageCase{"WrongKind",
                    R"({"is_final":"yes","channel":{"alternatives":[{"transcript":"x"}]}})",
                    std::nullopt},
        MessageCase{"NotJSON", "Results", std::nullopt},
        MessageCase{"NotUTF8", "{\"channel\":{\"alternatives\":[{\"transcript\":\"\xff\"}]}}",
                    std::nullopt},
        MessageCase{"ErrorWithMessage", R"({"type":"Error","message":"bad audio"})",
                    StreamingUpdate::error(TranscriptionError::invalidResponse("bad audio"))},
        MessageCase{"ErrorWithoutMessage", R"({"type":"Error"})",
                    StreamingUpdate::error(TranscriptionError::invalidResponse("Deepgram error"))},
        MessageCase{"ErrorIsCaseSensitive", R"({"type":"error","message":"m"})", std::nullopt}),
    [](const testing::TestParamInfo<MessageCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace sayvelo
