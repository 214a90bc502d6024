// Reading the crash-report address and where it sends.
#include <Telemetry/CrashReportDSN.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(CrashReportDSN, ValidAddressesNameTheEnvelopeEndpointAndKey)
{
    struct Case {
        const char *text;
        const char *envelope;
        const char *key;
    };
    const Case cases[] = {
        {"https://abc@o1.ingest.example/42", "https://o1.ingest.example/api/42/envelope/", "abc"},
        {"http://abc:secret@127.0.0.1:9000/prefix/sub/7",
         "http://127.0.0.1:9000/prefix/sub/api/7/envelope/", "abc"},
        {"HTTPS://abc@host.example/42/", "https://host.example/api/42/envelope/", "abc"},
    };
    for (const auto &c : cases) {
        auto dsn = CrashReportDSN::parse(c.text);
        ASSERT_TRUE(dsn) << c.text;
        EXPECT_EQ(dsn->envelopeURL(), c.envelope);
        EXPECT_EQ(dsn->publicKey, c.key);
        EXPECT_EQ(dsn->publicText().find("secret"), std::string::npos);
        EXPECT_EQ(
            dsn->authHeader("sayvelo.crash/1"),
            std::string("Sentry sentry_version=7, sentry_client=sayvelo.crash/1, sentry_key=") +
                c.key);
    }
}

TEST(CrashReportDSN, MalformedAddressesAreRefused)
{
    for (const char *text :
         {"", "not a dsn", "ftp://abc@host/42", "https://host.example/42",
          "https://@host.example/42", "https://abc@/42", "https://abc@host.example/",
          "https://abc@host.example/project", "https://abc@host.example",
          "https://abc@host.example/4 2", "https://abc@host.example/42\n"}) {
        EXPECT_FALSE(CrashReportDSN::parse(text)) << text;
    }
}

} // namespace
} // namespace sayvelo
