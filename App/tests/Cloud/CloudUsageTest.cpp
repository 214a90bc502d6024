// Strict decoding of the product cloud's records: whole or not at all.
#include "Cloud/CloudUsage.hpp"

#include "Cloud/CloudError.hpp"

#include <TestSupport/ThrownBy.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

using Json = nlohmann::json;

// Checks how JSON text from the cloud becomes usage, registration, bind and page address records,
// and which exact error text a bad body gives. One valid usage document is the base: tests decode
// it as it is, or edit a fresh parsed copy, dump it back to text and decode that. Failures come
// back as a CloudError, whose text names the offending key, with a dotted path for nested
// counters. The edits rely on the base being valid, since a second fault in it could be reported
// instead of the intended one.
Json usageJson()
{
    return Json::parse(R"({
        "userId": "u-1", "email": "ada@example.com", "plan": "pro", "creditBalance": 250,
        "hasStripeCustomer": true,
        "monthToDate": {"input_tokens": 1200, "output_tokens": 3400, "audio_seconds": 61.5,
                        "credits_spent": 42, "request_count": 7},
        "periodStart": "2026-12-01T00:00:00Z", "somethingNew": [1, 2]
    })");
}

TEST(CloudUsage, DecodesEveryFieldAndIgnoresUnknownKeys)
{
    const auto usage = CloudUsage::fromJSON(usageJson().dump());
    EXPECT_EQ(usage.userId, "u-1");
    EXPECT_EQ(usage.email, "ada@example.com");
    EXPECT_EQ(usage.plan, "pro");
    EXPECT_EQ(usage.creditBalance, 250);
    EXPECT_TRUE(usage.hasStripeCustomer);
    // The braces follow the member order: input tokens, output tokens, audio seconds, credits,
    // requests. 61.5 has an exact binary form, so comparing the doubles for equality is sound
    // here.
    EXPECT_EQ(usage.monthToDate, (CloudUsage::MonthToDate{1200, 3400, 61.5, 42, 7}));
    EXPECT_EQ(usage.periodStart, "2026-12-01T00:00:00Z");
}

TEST(CloudUsage, DecodingTable)
{
    struct Case {
        const char *name;
        std::function<void(Json &)> edit;
        // Empty: decodes; otherwise the failure's reason.
        std::string failure;
    };
    // An absent or null email is accepted, while the other keys tried here must be present.
    // Integers are judged by value, not spelling: 250.0 is dumped with its fraction and still
    // decodes, but 2.5 does not. 18446744073709551615 is 2^64 - 1, which fits an unsigned 64-bit
    // number but lies above the signed limit of 9223372036854775807, so it must be refused rather
    // than wrapped to -1.
    const Case cases[] = {
        {"email null", [](Json &j) { j["email"] = nullptr; }, ""},
        {"email missing", [](Json &j) { j.erase("email"); }, ""},
        {"any period text", [](Json &j) { j["periodStart"] = "last Tuesday"; }, ""},
        {"whole number written with a fraction", [](Json &j) { j["creditBalance"] = 250.0; }, ""},
        {"seconds as an integer", [](Json &j) { j["monthToDate"]["audio_seconds"] = 60; }, ""},
        {"periodStart missing", [](Json &j) { j.erase("periodStart"); },
         "The key \"periodStart\" is missing."},
        {"plan null", [](Json &j) { j["plan"] = nullptr; }, "The key \"plan\" is null."},
        {"email not a text", [](Json &j) { j["email"] = 5; },
         "The value of \"email\" is not a text."},
        {"balance as text", [](Json &j) { j["creditBalance"] = "250"; },
         "The value of \"creditBalance\" is not a 64-bit integer."},
        {"balance with a fraction", [](Json &j) { j["creditBalance"] = 2.5; },
         "The value of \"creditBalance\" is not a 64-bit integer."},
        {"balance beyond 64 bits", [](Json &j) { j["creditBalance"] = 18446744073709551615ull; },
         "The value of \"creditBalance\" is not a 64-bit integer."},
        {"flag as a number", [](Json &j) { j["hasStripeCustomer"] = 1; },
         "The value of \"hasStripeCustomer\" is not true or false."},
        {"camelCase counters",
         [](Json &j) {
             // None of the five expected names is present after this edit, so the row also fixes
             // which one is reported: the first, input_tokens.
             j["monthToDate"] = Json::parse(R"({"inputTokens": 1, "outputTokens": 2,
                 "audioSeconds": 3, "creditsSpent": 4, "requestCount": 5})");
         },
         "The key \"monthToDate.input_tokens\" is missing."},
        {"seconds as text", [](Json &j) { j["monthToDate"]["audio_seconds"] = "61.5"; },
         "The value of \"monthToDate.audio_seconds\" is not a number."},
        {"counters not an object", [](Json &j) { j["monthToDate"] = Json::array(); },
         "The value of \"monthToDate\" is not a JSON object."},
    };
    for (const auto &c : cases) {
        // A new document for each row keeps one edit from leaking into the next.
        Json json = usageJson();
        c.edit(json);
        if (c.failure.empty()) {
            EXPECT_NO_THROW((void)CloudUsage::fromJSON(json.dump())) << c.name;
            continue;
        }
        // The edited document is dumped inside the call because fromJSON takes text, so parsing is
        // tested together with decoding.
        const auto error = test::thrownBy<CloudError>([&] { (void)CloudUsage::fromJSON(json.dump()); });
        EXPECT_EQ(error.kind(), CloudError::Kind::Decoding) << c.name;
        EXPECT_EQ(error.text(), c.failure) << c.name;
    }
}

TEST(CloudUsage, BodiesThatAreNoRecordFail)
{
    // The bodies fail at two different stages. Empty, cut-off and badly encoded text does not
    // parse (the byte 0xFF never occurs in UTF-8), while [] and null are valid JSON that is not an
    // object.
    const std::pair<const char *, const char *> cases[] = {
        {"", "The answer is not valid JSON."},
        {"{\"userId\": ", "The answer is not valid JSON."},
        {"[]", "The answer is not a JSON object."},
        {"null", "The answer is not a JSON object."},
        {"{\"userId\": \"\xff\"}", "The answer is not valid JSON."},
    };
    for (const auto &[body, reason] : cases) {
        const auto error = test::thrownBy<CloudError>([&] { (void)CloudUsage::fromJSON(body); });
        EXPECT_EQ(error.text(), reason) << body;
    }
}

TEST(CloudUsage, EqualityComparesEveryField)
{
    const auto usage = CloudUsage::fromJSON(usageJson().dump());
    auto other = usage;
    EXPECT_EQ(other, usage);
    // Changes a nested counter alone, so the outer comparison has to reach into monthToDate.
    other.monthToDate.audioSeconds = 61.25;
    EXPECT_NE(other, usage);
    // Starts again from the equal record; otherwise the changed seconds would still make the two
    // differ and the email would not be tested.
    other = usage;
    other.email.reset();
    EXPECT_NE(other, usage);
}

TEST(CloudRecords, RegistrationBindAndPageAddressNeedEveryKey)
{
    const auto registration =
        CloudDeviceRegistration::fromJSON(R"({"deviceId": "d-1", "apiKey": "sk-1"})");
    EXPECT_EQ(registration.deviceId, "d-1");
    EXPECT_EQ(registration.apiKey, "sk-1");
    EXPECT_THROW((void)CloudDeviceRegistration::fromJSON(R"({"deviceId": "d-1"})"), CloudError);

    const char *bind = R"({"deviceId": "d", "userId": "u", "userEmail": "a@b.c", "plan": "free",
                           "creditBalance": 10})";
    EXPECT_EQ(CloudBindResult::fromJSON(bind).creditBalance, 10);
    // Removes one key from a body that has just decoded, so the missing email is the sole cause of
    // the failure. Unlike the email of a usage record, this one is required.
    auto withoutEmail = Json::parse(bind);
    withoutEmail.erase("userEmail");
    EXPECT_EQ(test::thrownBy<CloudError>([&] { (void)CloudBindResult::fromJSON(withoutEmail.dump()); })
                  .text(),
              "The key \"userEmail\" is missing.");

    // The key must be there and hold a text, but the text itself is not judged: an empty address
    // decodes and null does not.
    EXPECT_EQ(CloudPageAddress::fromJSON(R"({"url": ""})").url, "");
    EXPECT_THROW((void)CloudPageAddress::fromJSON(R"({"url": null})"), CloudError);
}

} // namespace
} // namespace sayvelo
