// The product cloud client against a local server speaking the cloud's API.
#include "Cloud/CloudService.hpp"

#include "CloudTestSupport.hpp"

#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <Deployment/DeploymentSettings.hpp>

#include <TestSupport/RawReplyServer.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/RealClock.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace sayvelo {
namespace {

using test::jsonAnswer;
using test::RecordedRequest;
using test::ScriptedResponse;

// Drives CloudService through a real curl client against a local server, so that both the requests
// and the state left behind can be checked: stored device key, usage record, last error and
// refreshing flag. A test scripts the answers first, then starts an operation and runs the manual
// main queue until the completion arrives. The operations build on each other: a bootstrap stores
// the key that a bind sends, and a successful bind goes on to read the usage. Settings live in
// memory, with a keychain that can be swapped for one that fails.
class CloudServiceTest : public ::testing::Test {
protected:
    // Replaces the whole settings store, so it has to be called before makeService, which hands
    // the current store to the service.
    void useKeychain(std::unique_ptr<KeychainStore> keychain)
    {
        auto defaults = std::make_unique<InMemoryDefaultsStore>();
        // Taken before the store is moved away, so tests can still look at the raw contents. The
        // pointer is good for as long as this settings object lives.
        m_defaults = defaults.get();
        settings = std::make_unique<SettingsStore>(std::move(defaults), std::move(keychain));
    }

    // Without an argument the service talks to the fixture's own server; tests that need another
    // server, or none, pass an address.
    std::unique_ptr<CloudService> makeService(const std::string &baseURL = {})
    {
        return std::make_unique<CloudService>(*settings, std::make_unique<CurlHTTPClient>(test::realClock()),
                                              baseURL.empty() ? server.baseUrl() : baseURL,
                                              queue, pool);
    }

    /// Starts an operation and runs the main queue until its completion has run.
    void await(const std::function<void(Completion)> &operation)
    {
        // The completion arrives through the main queue, which advances only while runUntil runs
        // it. The local flag is therefore set during the wait below.
        bool done = false;
        operation([&] { done = true; });
        ASSERT_TRUE(queue.runUntil([&] { return done; }));
    }

    /// The page address a checkout or portal request ends with, or its error's text.
    std::string awaitAddress(const std::function<void(CloudAccount::AddressCompletion)> &request)
    {
        // Empty means that the completion has not run yet. The "url " and "error " prefixes let
        // one string comparison check both the kind of outcome and its content.
        std::optional<std::string> result;
        request([&](Outcome<std::string, CloudError> outcome) {
            result = outcome ? "url " + outcome.value() : "error " + outcome.error().userMessage();
        });
        EXPECT_TRUE(queue.runUntil([&] { return result.has_value(); }));
        // If the wait ran out, this gives an empty string, which matches neither prefix, where
        // value() would throw.
        return result.value_or("");
    }

    // Joins every entry into one text, so a single search can show that a secret is in none of
    // them. It needs useKeychain to have been called, since the pointer it reads is null until
    // then.
    std::string storedDefaults() const
    {
        std::string all;
        for (const auto &[name, bytes] : m_defaults->storage()) {
            all += name + "=" + bytes + "\n";
        }
        return all;
    }

    test::TestHttpServer server;
    ManualMainQueue queue;
    ThreadPool pool{2};
    std::unique_ptr<SettingsStore> settings = std::make_unique<SettingsStore>(
        std::make_unique<InMemoryDefaultsStore>(), std::make_unique<InMemoryKeychainStore>());

private:
    // Not owned; the store belongs to the settings object.
    InMemoryDefaultsStore *m_defaults = nullptr;
};

const AuthSession kSession = test::cloudSession("u-1", "tok-1");

TEST_F(CloudServiceTest, EachOperationSendsItsMethodPathAndHeadersWithoutABody)
{
    // Answers by path, with the portal as the fallback. No request is refused here, so wrong
    // methods or headers show up in the comparison at the end.
    server.setHandler([](const RecordedRequest &request) {
        if (request.path == "/device/register") {
            return jsonAnswer(test::registrationBody("d-1", "sk-new"));
        }
        if (request.path == "/device/bind") {
            return jsonAnswer(test::bindBody());
        }
        if (request.path == "/user/usage") {
            return jsonAnswer(test::usageBody("pro", 250));
        }
        if (request.path == "/billing/checkout") {
            return jsonAnswer(R"({"url": "https://checkout.example.com/c/1"})");
        }
        return jsonAnswer(R"({"url": "https://billing.example.com/p/1"})");
    });
    auto cloud = makeService();
    // Comes first because its answer supplies "sk-new", the key that the bind after it must send.
    await([&](Completion done) { cloud->bootstrap(std::move(done)); });
    await([&](Completion done) { cloud->bindCurrentUser(kSession, std::move(done)); });
    EXPECT_EQ(awaitAddress([&](auto done) { cloud->startCheckout(kSession, std::move(done)); }),
              "url https://checkout.example.com/c/1");
    EXPECT_EQ(awaitAddress([&](auto done) { cloud->openBillingPortal(kSession, std::move(done)); }),
              "url https://billing.example.com/p/1");

    struct Expected {
        const char *method;
        const char *path;
        const char *apiKey;
        const char *token;
    };
    // Five requests for four operations: the bind starts the usage read itself. An empty string
    // means that the header must be missing. Registration identifies itself with neither header,
    // the bind sends both, and the rest send the user's token alone.
    const Expected expected[] = {
        {"POST", "/device/register", "", ""},   {"POST", "/device/bind", "sk-new", "tok-1"},
        {"GET", "/user/usage", "", "tok-1"},     {"POST", "/billing/checkout", "", "tok-1"},
        {"GET", "/billing/portal", "", "tok-1"},
    };
    const auto requests = server.requests();
    // ASSERT, because the loop uses the number of requests to index the expected rows.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto &request = requests[i];
        const auto &want = expected[i];
        SCOPED_TRACE(want.path);
        EXPECT_EQ(request.method, want.method);
        EXPECT_EQ(request.path, want.path);
        EXPECT_EQ(request.body, "");
        EXPECT_EQ(request.header("x-api-key"), want.apiKey);
        // header() gives an empty string in the rows that want no header, so asking for presence
        // as well rules out a header sent with an empty value.
        EXPECT_EQ(request.hasHeader("x-api-key"), *want.apiKey != '\0');
        EXPECT_EQ(request.header("x-supabase-token"), want.token);
        EXPECT_EQ(request.hasHeader("x-supabase-token"), *want.token != '\0');
        // The method is a char pointer, and wrapping it in a string compares the text and not the
        // address. A POST names its content type even though its body is empty.
        if (std::string(want.method) == "POST") {
            EXPECT_EQ(request.header("content-type"), "application/json");
        } else {
            EXPECT_FALSE(request.hasHeader("content-type"));
        }
    }
}

TEST_F(CloudServiceTest, BootstrapKeepsTheKeyInTheKeyringAndLaterSendsNothing)
{
    LogCapture capture;
    server.enqueue(jsonAnswer(test::registrationBody("d-1", "sk-new")));
    auto cloud = makeService();
    await([&](Completion done) { cloud->bootstrap(std::move(done)); });

    EXPECT_EQ(settings->get(SettingKeys::cloudDeviceID()), "d-1");
    EXPECT_EQ(settings->get(SettingKeys::cloudDeviceAPIKey()), "sk-new");
    EXPECT_TRUE(capture.contains("cloud device registered id=d-1")) << capture.joined();
    // The identifier may appear in the log, the key may not.
    EXPECT_FALSE(capture.contains("sk-new")) << capture.joined();
    EXPECT_EQ(cloud->lastError(), std::nullopt);

    // With a key stored: no request and no line at all.
    LogCapture second;
    await([&](Completion done) { cloud->bootstrap(std::move(done)); });
    // Still the one request from the first call, although the second bootstrap ran to its
    // completion.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(second.joined(), "");
}

TEST_F(CloudServiceTest, FailedRegistrationStoresNothingAndKeepsItsText)
{
    const std::string longBody(300, 'x');
    struct Case {
        const char *name;
        ScriptedResponse answer;
        std::string expected;
    };
    // The 300-character body is cut to 200. A 204 counts as a success status, so its empty body
    // fails later, as JSON. In the last row the identifier does arrive, yet it is not stored, so
    // the answer has to be read completely before anything is written.
    const Case cases[] = {
        {"server error", jsonAnswer("boom", 500), "Cloud proxy returned 500: boom"},
        {"long body", jsonAnswer(longBody, 503),
         "Cloud proxy returned 503: " + longBody.substr(0, 200)},
        {"not UTF-8", jsonAnswer("bad \xff body", 500), "Cloud proxy returned 500: "},
        {"204 without a body", jsonAnswer("", 204),
         "Couldn't parse cloud response: The answer is not valid JSON."},
        {"no key", jsonAnswer(R"({"deviceId": "d-1"})"),
         "Couldn't parse cloud response: The key \"apiKey\" is missing."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture capture;
        // The settings are shared by all rows while the service is new. A key left behind by one
        // row would stop the next bootstrap from sending its request, so the two empty checks at
        // the end also guard the following row.
        server.enqueue(c.answer);
        auto cloud = makeService();
        await([&](Completion done) { cloud->bootstrap(std::move(done)); });
        EXPECT_EQ(cloud->lastError(), c.expected);
        EXPECT_TRUE(capture.contains("cloud bootstrap failed: " + c.expected)) << capture.joined();
        EXPECT_EQ(settings->get(SettingKeys::cloudDeviceID()), "");
        EXPECT_EQ(settings->get(SettingKeys::cloudDeviceAPIKey()), "");
    }
}

TEST_F(CloudServiceTest, AKeyTheKeyringRefusesIsReportedAndNeverWrittenElsewhere)
{
    // Swapped in before the service is made, so the service works with the failing keychain from
    // the start.
    useKeychain(std::make_unique<test::UnavailableKeychain>());
    LogCapture capture;
    server.enqueue(jsonAnswer(test::registrationBody("d-1", "sk-secret-1")));
    auto cloud = makeService();
    await([&](Completion done) { cloud->bootstrap(std::move(done)); });

    const std::string expected =
        "The cloud device key couldn't be kept in the keyring: Keyring operation failed (-25291).";
    EXPECT_EQ(cloud->lastError(), expected);
    EXPECT_TRUE(capture.contains("cloud bootstrap failed: " + expected)) << capture.joined();
    // The server did register the device, but success is logged only when the key could be kept as
    // well.
    EXPECT_FALSE(capture.contains("cloud device registered")) << capture.joined();
    EXPECT_FALSE(capture.contains("sk-secret-1")) << capture.joined();
    // The identifier is no secret and goes to the settings file; the key never does.
    EXPECT_NE(storedDefaults().find("d-1"), std::string::npos);
    EXPECT_EQ(storedDefaults().find("sk-secret-1"), std::string::npos) << storedDefaults();
}

TEST_F(CloudServiceTest, ABindIsFollowedByExactlyOneUsageReadWithTheSameToken)
{
    // Stored directly, so the bind can start without a bootstrap and its answers are the first in
    // the queue.
    settings->set(SettingKeys::cloudDeviceAPIKey(), std::string("sk-dev"));
    LogCapture capture;
    server.enqueue(jsonAnswer(test::bindBody()));
    server.enqueue(jsonAnswer(test::usageBody("pro", 250)));
    auto cloud = makeService();
    // Planted so that the empty error further down shows a success clearing it, and not merely
    // that nothing went wrong.
    cloud->setLastError("earlier failure");
    await([&](Completion done) { cloud->bindCurrentUser(kSession, std::move(done)); });

    const auto requests = server.requests();
    // The bind's completion waits for the usage read that follows it. When await returns, both
    // requests are in, the record is set and the refreshing flag is down.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/user/usage");
    EXPECT_EQ(requests[1].header("x-supabase-token"), "tok-1");
    ASSERT_TRUE(cloud->usage());
    EXPECT_EQ(*cloud->usage(), CloudUsage::fromJSON(test::usageBody("pro", 250)));
    EXPECT_EQ(cloud->lastError(), std::nullopt);
    EXPECT_FALSE(cloud->isRefreshing());
    EXPECT_TRUE(capture.contains("cloud device bound user=u-1")) << capture.joined();
    EXPECT_FALSE(capture.contains("sk-dev"));
    EXPECT_FALSE(capture.contains("tok-1"));
}

TEST_F(CloudServiceTest, ABindThatFailsOrCannotStartReadsNoUsage)
{
    struct Case {
        const char *name;
        std::string deviceKey;
        std::optional<ScriptedResponse> answer;
        std::string logLine;
        std::optional<std::string> lastError;
    };
    const std::string noEmail =
        R"({"deviceId": "d", "userId": "u", "plan": "free", "creditBalance": 1})";
    // The two failed answers replace the planted error with their own text. A missing device key
    // is no failure: it is logged, the earlier error stays and the completion still runs.
    const Case cases[] = {
        {"answer without userEmail", "sk-dev", jsonAnswer(noEmail),
         "device/bind failed: Couldn't parse cloud response: The key \"userEmail\" is missing.",
         "Couldn't parse cloud response: The key \"userEmail\" is missing."},
        {"refused", "sk-dev", jsonAnswer(R"({"error": "bad key"})", 401),
         "device/bind failed: Cloud proxy returned 401: {\"error\": \"bad key\"}",
         "Cloud proxy returned 401: {\"error\": \"bad key\"}"},
        {"no device key yet", "", std::nullopt, "skipping /device/bind \u2014 no device key yet",
         "earlier failure"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A server per row keeps the request counts apart, so 1 means the bind alone and 0 means
        // that nothing was sent.
        test::TestHttpServer local;
        // An empty key counts as no key, which is how the last row keeps the bind from starting.
        settings->set(SettingKeys::cloudDeviceAPIKey(), c.deviceKey);
        if (c.answer) {
            local.enqueue(*c.answer);
        }
        LogCapture capture;
        auto cloud = makeService(local.baseUrl());
        cloud->setLastError("earlier failure");
        await([&](Completion done) { cloud->bindCurrentUser(kSession, std::move(done)); });
        EXPECT_EQ(local.requestCount(), c.answer ? 1u : 0u);
        EXPECT_TRUE(capture.contains(c.logLine)) << capture.joined();
        EXPECT_EQ(cloud->lastError(), c.lastError);
        EXPECT_EQ(cloud->usage(), std::nullopt);
    }
}

TEST_F(CloudServiceTest, AFailedUsageReadKeepsThePreviousRecord)
{
    std::string withoutPeriod = test::usageBody("free", 10);
    // Renaming one key leaves the JSON valid but without a required field, so the answer fails in
    // decoding and not in parsing.
    withoutPeriod.replace(withoutPeriod.find("\"periodStart\""), std::string("\"periodStart\"").size(),
                          "\"periodBegin\"");
    server.enqueue(jsonAnswer(test::usageBody("pro", 250)));
    server.enqueue(jsonAnswer(withoutPeriod));
    LogCapture capture;
    auto cloud = makeService();
    cloud->setLastError("earlier failure");
    await([&](Completion done) { cloud->refreshUsage(kSession, std::move(done)); });
    const auto first = cloud->usage();
    ASSERT_TRUE(first);
    EXPECT_EQ(cloud->lastError(), std::nullopt);

    bool done = false;
    // Written out here because await would hide the moment in between. The flag is already up when
    // refreshUsage returns, before the main queue has run.
    cloud->refreshUsage(kSession, [&] { done = true; });
    EXPECT_TRUE(cloud->isRefreshing());
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_FALSE(cloud->isRefreshing());
    // The second answer said "free" and 10, and none of it may show: the record is still the "pro"
    // one with 250.
    EXPECT_EQ(cloud->usage(), first);
    EXPECT_EQ(cloud->lastError(),
              "Couldn't parse cloud response: The key \"periodStart\" is missing.");
    EXPECT_TRUE(capture.contains("user/usage failed: Couldn't parse cloud response: "))
        << capture.joined();
}

TEST_F(CloudServiceTest, PageAddressesAreHandedOnOnlyWhenTheyAreHttps)
{
    struct Case {
        const char *name;
        bool portal;
        ScriptedResponse answer;
        std::string expected;
    };
    // Text that is empty or no address at all is reported as missing, with the wording of the
    // operation that asked. A readable address with another scheme, or with https but no host,
    // gets the https text instead. An accepted address keeps its query.
    const Case cases[] = {
        {"checkout", false, jsonAnswer(R"({"url": "https://checkout.example.com/c/1?x=1"})"),
         "url https://checkout.example.com/c/1?x=1"},
        {"empty checkout", false, jsonAnswer(R"({"url": ""})"),
         "error Couldn't parse cloud response: Missing checkout URL"},
        {"empty portal", true, jsonAnswer(R"({"url": ""})"),
         "error Couldn't parse cloud response: Missing portal URL"},
        {"not an address", true, jsonAnswer(R"({"url": "billing portal"})"),
         "error Couldn't parse cloud response: Missing portal URL"},
        {"plain http", false, jsonAnswer(R"({"url": "http://checkout.example.com/c/1"})"),
         "error Couldn't parse cloud response: The page address is not an https address."},
        {"another scheme", true, jsonAnswer(R"({"url": "file:///etc/passwd"})"),
         "error Couldn't parse cloud response: The page address is not an https address."},
        {"no host", false, jsonAnswer(R"({"url": "https:///pay"})"),
         "error Couldn't parse cloud response: The page address is not an https address."},
        {"no url", false, jsonAnswer(R"({"link": "https://x.example.com"})"),
         "error Couldn't parse cloud response: The key \"url\" is missing."},
        {"no customer", true, jsonAnswer(R"({"error": "no customer"})", 404),
         "error Cloud proxy returned 404: {\"error\": \"no customer\"}"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.answer);
        auto cloud = makeService();
        const auto result = awaitAddress([&](auto done) {
            if (c.portal) {
                cloud->openBillingPortal(kSession, std::move(done));
            } else {
                cloud->startCheckout(kSession, std::move(done));
            }
        });
        EXPECT_EQ(result, c.expected);
        // Failures go to the caller only.
        EXPECT_EQ(cloud->lastError(), std::nullopt);
        EXPECT_FALSE(cloud->isRefreshing());
    }
}

TEST_F(CloudServiceTest, NoAnswerGivesTheTransportsTextAndNoHttpAnswerStatusZero)
{
    // Starts a server just to learn an address and stops it again, which leaves a port where
    // nobody listens.
    std::string closedAddress;
    {
        test::TestHttpServer gone;
        closedAddress = gone.baseUrl();
    }
    auto offline = makeService(closedAddress);
    await([&](Completion done) { offline->refreshUsage(kSession, std::move(done)); });
    ASSERT_TRUE(offline->lastError());
    EXPECT_FALSE(offline->lastError()->empty());
    // rfind with position 0 tests for a prefix. The exact words come from the transport, so the
    // test rules out the HTTP and decoding prefixes and does not compare the full text.
    EXPECT_EQ(offline->lastError()->rfind("Cloud proxy returned ", 0), std::string::npos)
        << *offline->lastError();
    EXPECT_EQ(offline->lastError()->rfind("Couldn't parse", 0), std::string::npos);

    // The peer answers, but not in HTTP. That is reported as an HTTP failure with status zero and
    // an empty body, where the closed port above gave a transport text.
    test::RawReplyServer notHttp("SSH-2.0-OpenSSH_9.2\r\n");
    auto cloud = makeService(notHttp.url(""));
    await([&](Completion done) { cloud->refreshUsage(kSession, std::move(done)); });
    EXPECT_EQ(cloud->lastError(), "Cloud proxy returned 0: ");
}

TEST_F(CloudServiceTest, ObserversHearOnlyRealChanges)
{
    server.enqueue(jsonAnswer(test::usageBody("pro", 250)));
    server.enqueue(jsonAnswer(test::usageBody("pro", 250)));
    auto cloud = makeService();
    int changes = 0;
    const auto id = cloud->addObserver([&] { ++changes; });

    await([&](Completion done) { cloud->refreshUsage(kSession, std::move(done)); });
    EXPECT_EQ(changes, 3); // refreshing, usage, refreshing again
    const auto usage = cloud->usage();
    // Setting the value that is already there must not notify, and neither must clearing an error
    // that is already empty. The count stays at 3.
    cloud->setUsage(usage);
    cloud->setLastError(std::nullopt);
    EXPECT_EQ(changes, 3);

    // The same record again only moves the refreshing flag.
    await([&](Completion done) { cloud->refreshUsage(kSession, std::move(done)); });
    // 3 + 2: the flag goes up and down again, while the equal record adds nothing.
    EXPECT_EQ(changes, 5);

    auto lower = *usage;
    // 250 becomes 240. A single differing field is enough for the records to count as changed.
    lower.creditBalance -= 10;
    cloud->setUsage(lower);
    EXPECT_EQ(changes, 6);
    cloud->removeObserver(id);
    // This is a real change, so the unchanged count shows that the observer is gone.
    cloud->setUsage(std::nullopt);
    EXPECT_EQ(changes, 6);
}

TEST_F(CloudServiceTest, BootstrapsJoinTheRunningOneAndABindWaitsForIt)
{
    ScriptedResponse slowRegistration = jsonAnswer(test::registrationBody("d-1", "sk-new"));
    // Keeps the registration under way while the three calls below are made one after another;
    // with an instant answer they might not overlap.
    slowRegistration.delay = std::chrono::milliseconds(300);
    server.enqueue(slowRegistration);
    server.enqueue(jsonAnswer(test::bindBody()));
    server.enqueue(jsonAnswer(test::usageBody("free", 5)));
    auto cloud = makeService();

    // Each caller's completion has to run, including that of the bootstrap that joined, so the
    // wait is for three.
    int finished = 0;
    cloud->bootstrap([&] { ++finished; });
    cloud->bootstrap([&] { ++finished; });
    cloud->bindCurrentUser(kSession, [&] { ++finished; });
    ASSERT_TRUE(queue.runUntil([&] { return finished == 3; }));

    const auto requests = server.requests();
    // Three requests and not four: the second bootstrap sent none of its own.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/device/register");
    EXPECT_EQ(requests[1].path, "/device/bind");
    // The key did not exist when the bind was called. Had the bind not waited, it would have been
    // skipped for want of a device key.
    EXPECT_EQ(requests[1].header("x-api-key"), "sk-new");
    EXPECT_EQ(requests[2].path, "/user/usage");
    ASSERT_TRUE(cloud->usage());
    EXPECT_EQ(cloud->usage()->creditBalance, 5);
}

TEST(CloudServiceAddress, TheDeploymentNamesTheBaseAddress)
{
    // A missing value, an empty one and a build placeholder that was not filled in all fall back
    // to the default address. A trailing slash is dropped, as the request paths begin with one.
    // The third row needs the j delimiter because its text contains )" and would end a plain raw
    // string early.
    const std::pair<const char *, std::string> cases[] = {
        {R"({})", "https://api.sayvelo.ai"},
        {R"({"CloudBaseURL": ""})", "https://api.sayvelo.ai"},
        {R"j({"CloudBaseURL": "$(CLOUD_BASE_URL)"})j", "https://api.sayvelo.ai"},
        {R"({"CloudBaseURL": "https://cloud.example.com/"})", "https://cloud.example.com"},
    };
    for (const auto &[json, expected] : cases) {
        EXPECT_EQ(CloudService::configuredBaseURL(DeploymentSettings::fromJson(json)), expected)
            << json;
    }
}

} // namespace
} // namespace sayvelo
