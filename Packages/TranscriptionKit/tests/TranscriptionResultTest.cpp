// The JSON form of a batch transcription's result.
#include <TranscriptionKit/TranscriptionResult.hpp>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Covers both directions of the JSON conversion: absent optionals are left out when encoding, not
// written as null. The comparison is between parsed values, so key order and spacing don't matter.
TEST(TranscriptionResult, EncodesOnlyThePresentFields)
{
    EXPECT_EQ(nlohmann::json(TranscriptionResult{"hello", std::nullopt, std::nullopt}),
              nlohmann::json::parse(R"({"text":"hello"})"));
    EXPECT_EQ(nlohmann::json(TranscriptionResult{"hej", "sv", 2.5}),
              nlohmann::json::parse(R"({"text":"hej","language":"sv","duration":2.5})"));
}

// Null and a missing key both decode to an empty optional, a whole number such as 1 becomes 1.0,
// and unknown keys are ignored.
TEST(TranscriptionResult, DecodesNullAsAbsentAndRequiresText)
{
    EXPECT_EQ(nlohmann::json::parse(R"({"text":"a","language":null,"duration":null})")
                  .get<TranscriptionResult>(),
              (TranscriptionResult{"a", std::nullopt, std::nullopt}));
    EXPECT_EQ(nlohmann::json::parse(R"({"text":"a","duration":1,"extra":true})")
                  .get<TranscriptionResult>(),
              (TranscriptionResult{"a", std::nullopt, 1.0}));
    // Null is accepted for the optional fields but not for text, and a present language must still
    // be a string.
    for (const char *bad : {R"({})", R"({"text":null})", R"({"text":3})", R"({"language":"en"})",
                            R"(["text"])", R"({"text":"a","language":7})"}) {
        EXPECT_THROW((void)nlohmann::json::parse(bad).get<TranscriptionResult>(),
                     nlohmann::json::exception)
            << bad;
    }
}

} // namespace
} // namespace sayvelo
