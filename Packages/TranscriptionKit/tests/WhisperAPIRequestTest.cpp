// The transcription request body and the reading of the provider's JSON answer.
#include "TranscriptionKit/WhisperAPIRequest.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::string_literals;

// Tests both halves of the provider exchange without a network: building the multipart body and
// reading the JSON answer. One test compares a whole body byte for byte; the parameterized ones
// use this helper to pull out the part names in order, or feed answers to parseResponse and check
// the result or the error. The pattern needs name= right after form-data, so the filename of the
// file part is never picked up.
std::vector<std::string> partNames(const std::string &body)
{
    std::vector<std::string> names;
    const std::regex disposition("Content-Disposition: form-data; name=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), disposition);
         it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

TEST(WhisperAPIRequest, BuildsTheBodyByteForByte)
{
    TranscriptionOptions options = TranscriptionOptions::defaultOptions();
    options.prompt = "Tolvane, Sayvelo";
    // The s suffix keeps the embedded NUL, giving seven bytes; a plain literal would end after
    // RIFF. The trailing line break checks that audio bytes pass through unchanged.
    const std::string wav = "RIFF\0\r\n"s;

    // Passing a fixed boundary makes the body predictable enough to compare as a whole.
    const auto request =
        WhisperAPIRequest::multipartBody(wav, options, WhisperAPIRequest::defaultFilename, "XyZ");

    EXPECT_EQ(request.contentType, "multipart/form-data; boundary=XyZ");
    // The audio's own line break is followed by the one that belongs to the delimiter, hence two
    // in a row. The suffix on the last piece applies to the whole joined literal, so the
    // comparison runs past the NUL.
    EXPECT_EQ(request.body,
              "--XyZ\r\n"
              "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\n"
              "RIFF\0\r\n\r\n"
              "--XyZ\r\n"
              "Content-Disposition: form-data; name=\"model\"\r\n\r\n"
              "whisper-1\r\n"
              "--XyZ\r\n"
              "Content-Disposition: form-data; name=\"response_format\"\r\n\r\n"
              "json\r\n"
              "--XyZ\r\n"
              "Content-Disposition: form-data; name=\"prompt\"\r\n\r\n"
              "Tolvane, Sayvelo\r\n"
              "--XyZ--\r\n"s);
}

struct PartsCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and limited
    // to letters and digits, as GoogleTest requires.
    const char *name;
    std::optional<std::string> language;
    std::optional<std::string> prompt;
    std::vector<std::string> parts;
};

class WhisperAPIRequestParts : public testing::TestWithParam<PartsCase> {};

TEST_P(WhisperAPIRequestParts, SendsOptionalFieldsOnlyWhenNotEmpty)
{
    TranscriptionOptions options{"", GetParam().language, GetParam().prompt, "json"};

    const auto request = WhisperAPIRequest::multipartBody("", options, "a.wav", "b");

    // Comparing vectors checks order and repeats as well as presence, so language has to come
    // before prompt.
    EXPECT_EQ(partNames(request.body), GetParam().parts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperAPIRequestParts,
    testing::Values(
        PartsCase{"Absent", std::nullopt, std::nullopt, {"file", "model", "response_format"}},
        PartsCase{"Empty", "", "", {"file", "model", "response_format"}},
        PartsCase{"LanguageBeforePrompt",
                  "de",
                  "words",
                  {"file", "model", "response_format", "language", "prompt"}}),
    [](const testing::TestParamInfo<PartsCase> &info) { return std::string(info.param.name); });

struct AnswerCase {
    const char *name;
    std::string body;
    TranscriptionResult expected;
};

class WhisperAPIRequestAnswer : public testing::TestWithParam<AnswerCase> {};

TEST_P(WhisperAPIRequestAnswer, ReadsTheResult)
{
    EXPECT_EQ(WhisperAPIRequest::parseResponse(GetParam().body), GetParam().expected);
}

// These answers must decode as they stand: the whole number 3 is read as 3.0, spaces around the
// text are kept, the unknown key "x" is skipped and a null language counts as absent.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperAPIRequestAnswer,
    testing::Values(AnswerCase{"WholeNumberDuration", R"({"text":"hi","duration":3})",
                               TranscriptionResult{"hi", std::nullopt, 3.0}},
                    AnswerCase{"AllFieldsUntrimmed",
                               R"({"text":"  Hallo. ","language":"german","duration":1.5,"x":[1]})",
                               TranscriptionResult{"  Hallo. ", "german", 1.5}},
                    AnswerCase{"EmptyTextNullLanguage", R"({"text":"","language":null})",
                               TranscriptionResult{"", std::nullopt, std::nullopt}}),
    [](const testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

struct BadAnswerCase {
    const char *name;
    std::string body;
    const char *reason; // nullptr: the decoder's own description
};

class WhisperAPIRequestBadAnswer : public testing::TestWithParam<BadAnswerCase> {};

// Whatever is wrong with the answer, the caller must see a TranscriptionError of the decoding
// kind; an exception of the JSON library escaping from parseResponse would fail the test.
TEST_P(WhisperAPIRequestBadAnswer, FailsToDecode)
{
    try {
        (void)WhisperAPIRequest::parseResponse(GetParam().body);
        FAIL() << "decoded";
    } catch (const TranscriptionError &error) {
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::DecodingError);
        if (GetParam().reason) {
            EXPECT_EQ(error.reason(), GetParam().reason);
        } else {
            // The decoder's wording belongs to the JSON library, so it isn't pinned; it must just
            // be present and differ from the missing-text reason.
            EXPECT_FALSE(error.reason().empty());
            EXPECT_NE(error.reason(), "response missing 'text'");
        }
    }
}

// Null and absent text share the fixed reason. A text of the wrong type, such as 5, is present but
// unreadable, so it is reported with the decoder's description, as are input that isn't JSON and a
// top-level array.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperAPIRequestBadAnswer,
    testing::Values(BadAnswerCase{"NullText", R"({"text":null})", "response missing 'text'"},
                    BadAnswerCase{"NoText", R"({"language":"en"})", "response missing 'text'"},
                    BadAnswerCase{"NumberText", R"({"text":5})", nullptr},
                    BadAnswerCase{"BooleanDuration", R"({"text":"a","duration":true})", nullptr},
                    BadAnswerCase{"EmptyBody", "", nullptr},
                    BadAnswerCase{"PlainText", "hello there", nullptr},
                    BadAnswerCase{"NotAnObject", R"(["text"])", nullptr}),
    [](const testing::TestParamInfo<BadAnswerCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace sayvelo
