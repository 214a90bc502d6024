// The real Secret Service of the test session (scripts/test-env), and a session without one.
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SecKeychainStore.hpp>

#include <Core/Uuid.hpp>
#include <TestSupport/TempDir.hpp>

#include <gmock/gmock.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace sayvelo {
namespace {

// A service name of this test alone, so parallel tests never meet in the shared keyring.
std::string freshService()
{
    return "ai.sayvelo.test." + Uuid::random().lowercaseString();
}

// Runs a shell command (only test-made names in it) and returns its standard output.
std::string run(const std::string &command, const std::string &input = {})
{
    FILE *pipe = ::popen(command.c_str(), input.empty() ? "r" : "w");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr) {
        return {};
    }
    std::string output;
    if (input.empty()) {
        char buffer[4096];
        std::size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
    } else {
        std::fwrite(input.data(), 1, input.size(), pipe);
    }
    EXPECT_EQ(::pclose(pipe), 0) << command;
    return output;
}

std::string secretToolLookup(const std::string &service, const std::string &account)
{
    return run("secret-tool lookup service " + service + " account " + account);
}

int itemCount(const std::string &service, const std::string &account)
{
    const auto listing =
        run("secret-tool search --all service " + service + " account " + account + " 2>&1");
    int count = 0;
    for (std::size_t at = listing.find("label = "); at != std::string::npos;
         at = listing.find("label = ", at + 1)) {
        ++count;
    }
    return count;
}

TEST(SecKeychainStore, StoresEnvelopeBytesAsAKeyringItem)
{
    const auto service = freshService();
    SecKeychainStore store(service);
    InMemoryKeychainStore memory;
    EXPECT_EQ(store.get<std::string>("openai.apiKey"), std::nullopt);

    store.set(std::string("sk-live-1"), "openai.apiKey");
    memory.set(std::string("sk-live-1"), "openai.apiKey");
    EXPECT_EQ(store.loadData("openai.apiKey"), memory.storage().at("openai.apiKey"));
    EXPECT_EQ(secretToolLookup(service, "openai.apiKey"), R"({"value":"sk-live-1"})");
    EXPECT_EQ(store.get<std::string>("openai.apiKey"), "sk-live-1");

    // A second store object with the same service sees the item.
    EXPECT_EQ(SecKeychainStore(service).get<std::string>("openai.apiKey"), "sk-live-1");
    store.remove("openai.apiKey");
    EXPECT_EQ(itemCount(service, "openai.apiKey"), 0);
}

TEST(SecKeychainStore, RewriteReplacesTheSecretOfTheOneItem)
{
    const auto service = freshService();
    SecKeychainStore store(service);
    store.set(std::string("first"), "groq.apiKey");
    store.set(std::string("second"), "groq.apiKey");
    EXPECT_EQ(itemCount(service, "groq.apiKey"), 1);
    EXPECT_EQ(store.get<std::string>("groq.apiKey"), "second");
    store.remove("groq.apiKey");
}

TEST(SecKeychainStore, ServicesAndAccessGroupsAreIsolated)
{
    const auto serviceA = freshService();
    const auto serviceB = freshService();
    SecKeychainStore a(serviceA);
    SecKeychainStore b(serviceB);
    SecKeychainStore groupOne(serviceA, "group.one");
    SecKeychainStore groupTwo(serviceA, "group.two");

    a.set(std::string("a-secret"), "deepgram.apiKey");
    EXPECT_EQ(b.get<std::string>("deepgram.apiKey"), std::nullopt);
    groupOne.set(std::string("one-secret"), "gemini.apiKey");
    EXPECT_EQ(groupTwo.get<std::string>("gemini.apiKey"), std::nullopt);
    EXPECT_EQ(groupOne.get<std::string>("gemini.apiKey"), "one-secret");

    b.set(std::string("b-secret"), "deepgram.apiKey");
    b.remove("deepgram.apiKey");
    EXPECT_EQ(a.get<std::string>("deepgram.apiKey"), "a-secret");
    a.remove("deepgram.apiKey");
    groupOne.remove("gemini.apiKey");
}

TEST(SecKeychainStore, RemovingAMissingItemSucceeds)
{
    SecKeychainStore store(freshService());
    EXPECT_NO_THROW(store.remove("anthropic.apiKey"));
    store.set(std::string("x"), "anthropic.apiKey");
    store.remove("anthropic.apiKey");
    EXPECT_NO_THROW(store.remove("anthropic.apiKey"));
    EXPECT_EQ(store.get<std::string>("anthropic.apiKey"), std::nullopt);
}

// The store is called from worker threads at once; each call makes its own D-Bus round trips.
TEST(SecKeychainStore, ThreadsUseOneStoreAtOnce)
{
    SecKeychainStore store(freshService());
    constexpr int kThreads = 4;
    constexpr int kRounds = 5;
    std::atomic<int> failures = 0;
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                const auto name = "worker" + std::to_string(t) + ".apiKey";
                for (int round = 0; round < kRounds; ++round) {
                    const auto value = name + "-" + std::to_string(round);
                    store.set(value, name);
                    failures += store.get<std::string>(name) == value ? 0 : 1;
                }
                store.remove(name);
                failures += store.get<std::string>(name).has_value() ? 1 : 0;
            });
        }
    }
    EXPECT_EQ(failures, 0);
}

// Items written by other tools under the same service and account are this setting's items.
TEST(SecKeychainStore, ReadsItemsOtherToolsStored)
{
    const auto service = freshService();
    SecKeychainStore store(service);
    run("secret-tool store --label=manual service " + service + " account a.apiKey",
        R"({"value":"sk-by-hand"})");
    EXPECT_EQ(store.get<std::string>("a.apiKey"), "sk-by-hand");

    run("secret-tool store --label=manual service " + service + " account b.apiKey", "sk-raw");
    try {
        (void)store.get<std::string>("b.apiKey");
        FAIL() << "raw text decoded";
    } catch (const SettingsError &error) {
        EXPECT_EQ(error.kind(), SettingsError::Kind::DecodingFailed);
        EXPECT_THAT(error.userMessage(), testing::Not(testing::HasSubstr("sk-raw")));
    }
    store.remove("a.apiKey");
    store.remove("b.apiKey");
}

// With no session bus at all every operation fails with the not-available status, and a read
// through the settings store yields the default; nothing is written anywhere else.
TEST(SecKeychainStore, MissingSecretServiceIsAClearError)
{
    test::TempDir dir;
    const auto output = run("DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir.file("no-bus").string() +
                            " " KEYRING_PROBE_PATH " 2>/dev/null");
    EXPECT_EQ(output, "get Keyring operation failed (-25291).\n"
                      "set Keyring operation failed (-25291).\n"
                      "remove Keyring operation failed (-25291).\n"
                      "store.get default\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A locked keyring is refused at once, never unlocked with a prompt. The probe runs on a private
// session bus with a keyring of its own, so locking it disturbs no other test.
TEST(SecKeychainStore, LockedKeyringIsAClearErrorWithoutPrompting)
{
    test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "run");
    std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    const auto root = dir.path().string();
    const auto output = run("cd " + root + " && env -u DISPLAY HOME=" + root +
                            " XDG_RUNTIME_DIR=" + root + "/run XDG_DATA_HOME=" + root +
                            "/data timeout 60 dbus-run-session -- sh -c 'printf probe-pw | "
                            "gnome-keyring-daemon --unlock --components=secrets --daemonize "
                            ">/dev/null 2>&1; " KEYRING_PROBE_PATH " locked' 2>/dev/null");
    EXPECT_EQ(output, "set.new Keyring operation failed (-25308).\n"
                      "get Keyring operation failed (-25308).\n"
                      "set Keyring operation failed (-25308).\n"
                      "remove Keyring operation failed (-25308).\n"
                      "store.get default\n");
}

} // namespace
} // namespace sayvelo
