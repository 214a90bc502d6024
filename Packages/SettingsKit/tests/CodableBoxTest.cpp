// The stored bytes of each value type, what decodes and what does not, and the error texts.
#include <SettingsKit/CodableBox.hpp>

#include <gmock/gmock.h>

namespace sayvelo {
namespace {

// The expectations are exact byte strings: an object with the single member "value" and no
// whitespace. A change in spacing or member name would fail here even if the result still decoded.
TEST(CodableBox, EncodesCompactEnvelopes)
{
    EXPECT_EQ(CodableBox<std::string>("RightOption").encode(), R"({"value":"RightOption"})");
    EXPECT_EQ(CodableBox<std::string>("Transcribing…\n\"q\"").encode(),
              "{\"value\":\"Transcribing…\\n\\\"q\\\"\"}");
    EXPECT_EQ(CodableBox<bool>(false).encode(), R"({"value":false})");
    EXPECT_EQ(CodableBox<std::int64_t>(-30).encode(), R"({"value":-30})");
    EXPECT_EQ(CodableBox<std::vector<std::string>>({"a", "b"}).encode(), R"({"value":["a","b"]})");
    EXPECT_EQ(CodableBox<std::vector<std::string>>({}).encode(), R"({"value":[]})");
}

TEST(CodableBox, TextThatIsNotUtf8CannotBeEncoded)
{
    // The byte 0xff cannot occur in valid UTF-8, so encode() has to throw instead of returning
    // altered or broken text.
    try {
        (void)CodableBox<std::string>(std::string("ab\xff")).encode();
        FAIL() << "encoded invalid UTF-8";
    } catch (const SettingsError &error) {
        EXPECT_EQ(error.kind(), SettingsError::Kind::EncodingFailed);
    }
}

TEST(CodableBox, DecodesTheValueMemberAndIgnoresOthers)
{
    EXPECT_EQ(CodableBox<std::string>::decode(R"({"extra":1,"value":"x","more":[]})").value, "x");
    // This is the largest std::int64_t, 2^63 - 1. A decoder that went through a double would round
    // it to 2^63 and miss the exact value.
    EXPECT_EQ(CodableBox<std::int64_t>::decode(R"({"value":9223372036854775807})").value,
              INT64_MAX);
    EXPECT_EQ(CodableBox<std::vector<std::string>>::decode(R"({"value":["b","a","b"]})").value,
              (std::vector<std::string>{"b", "a", "b"}));
}

// One refused input: the label names the failing row in the test output, and reasonPart is the
// piece of reason() that tells this refusal from the others.
struct BadBytes {
    const char *label;
    std::string bytes;
    const char *reasonPart;
};

// Each decoder gets bytes it must refuse; the reason must explain without quoting the data.
TEST(CodableBox, RefusesBytesOfTheWrongShapeOrKind)
{
    // Several rows carry "sk-live" so that the leak checks below have something to find. The last
    // row is well-formed JSON, but -7e4242 lies far beyond a double's limit of about 1.8e308, so
    // it fails on range and not on syntax.
    const BadBytes cases[] = {
        {"not JSON", "sk-live-12345", "not valid JSON"},
        {"truncated", R"({"value":"sk-live-)", "not valid JSON"},
        {"not an object", R"(["value"])", "not a JSON object"},
        {"no value member", R"({"val":"x"})", "no member \"value\""},
        {"empty", "", "not valid JSON"},
        {"number beyond a double", R"({"value":"sk-live","n":-7e4242})", "out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        try {
            (void)CodableBox<std::string>::decode(c.bytes);
            FAIL() << "decoded";
        } catch (const SettingsError &error) {
            EXPECT_EQ(error.kind(), SettingsError::Kind::DecodingFailed);
            EXPECT_THAT(error.reason(), testing::HasSubstr(c.reasonPart));
            EXPECT_THAT(error.userMessage(), testing::Not(testing::HasSubstr("sk-live")));
            EXPECT_THAT(error.userMessage(), testing::Not(testing::HasSubstr("4242")));
        }
    }
}

TEST(CodableBox, RefusesValuesOfAnotherKind)
{
    // True only for a SettingsError of kind DecodingFailed. A successful decode or another kind
    // gives false, and an exception of another type escapes and fails the test.
    const auto refuses = [](auto decode, const char *bytes) {
        try {
            decode(bytes);
            return false;
        } catch (const SettingsError &error) {
            return error.kind() == SettingsError::Kind::DecodingFailed;
        }
    };
    const auto asText = [](const char *b) { (void)CodableBox<std::string>::decode(b); };
    const auto asFlag = [](const char *b) { (void)CodableBox<bool>::decode(b); };
    const auto asNumber = [](const char *b) { (void)CodableBox<std::int64_t>::decode(b); };
    const auto asList = [](const char *b) {
        (void)CodableBox<std::vector<std::string>>::decode(b);
    };
    EXPECT_TRUE(refuses(asText, R"({"value":true})"));
    EXPECT_TRUE(refuses(asText, R"({"value":null})"));
    EXPECT_TRUE(refuses(asFlag, R"({"value":"true"})"));
    // Kinds are never converted into each other: 1 is not a flag, just as true is not a number
    // below.
    EXPECT_TRUE(refuses(asFlag, R"({"value":1})"));
    EXPECT_TRUE(refuses(asNumber, R"({"value":true})"));
    EXPECT_TRUE(refuses(asNumber, R"({"value":1.5})"));
    EXPECT_TRUE(refuses(asNumber, R"({"value":"30"})"));
    // One more than the largest std::int64_t. It must be refused, not wrapped to a negative
    // number.
    EXPECT_TRUE(refuses(asNumber, R"({"value":9223372036854775808})"));
    // A single element of the wrong kind refuses the whole list; the good "a" is not returned on
    // its own.
    EXPECT_TRUE(refuses(asList, R"({"value":["a",1]})"));
    EXPECT_TRUE(refuses(asList, R"({"value":"a"})"));
}

TEST(SettingsError, UserMessages)
{
    EXPECT_EQ(SettingsError::keychainFailure(-25291).userMessage(),
              "Keyring operation failed (-25291).");
    EXPECT_EQ(SettingsError::keychainFailure(7).userMessage(), "Keyring operation failed (7).");
    EXPECT_EQ(SettingsError::encodingFailed("why").userMessage(), "Failed to encode setting: why");
    EXPECT_EQ(SettingsError::decodingFailed("why").userMessage(), "Failed to decode setting: why");
    EXPECT_EQ(SettingsError::fileFailed("why").userMessage(),
              "Failed to access the settings file: why");
    EXPECT_STREQ(SettingsError::decodingFailed("why").what(), "Failed to decode setting: why");
    // Equality looks at more than the reason: both errors carry "a" and differ only in kind. The
    // next line does the same for two status numbers of one kind.
    EXPECT_NE(SettingsError::decodingFailed("a"), SettingsError::encodingFailed("a"));
    EXPECT_NE(SettingsError::keychainFailure(1), SettingsError::keychainFailure(2));
}

} // namespace
} // namespace sayvelo
