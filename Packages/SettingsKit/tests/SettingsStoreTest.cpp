// Reads that fall back to the default, writes and clears routed to the key's backend.
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

#include <Core/Uuid.hpp>
#include <TestSupport/TempDir.hpp>

#include <gmock/gmock.h>

namespace sayvelo {
namespace {

// The default is empty, so a read of "" cannot show by itself whether anything is stored. Tests
// that need to know look into the backend.
const SettingKey<std::string> kSecretKey("test.apiKey", SettingStorage::Keychain, "");
const SettingKey<std::string> kTextKey("test.text", SettingStorage::UserDefaults, "fallback");
// The default is true, unlike a value-initialised bool, so reading true after a failure shows that
// the key's default was used.
const SettingKey<bool> kFlagKey("test.flag", SettingStorage::UserDefaults, true);

// A keyring that refuses everything, as a locked one does.
class LockedKeychainStore final : public KeychainStore {
public:
    void remove(std::string_view) override { fail(); }
    // There is no return statement because fail() is [[noreturn]]; if it could return, this
    // function would run off its end without a value.
    std::optional<std::string> loadData(std::string_view) override { fail(); }
    void storeData(std::string_view, const std::string &) override { fail(); }

private:
    [[noreturn]] static void fail()
    {
        throw SettingsError::keychainFailure(SettingsError::kStatusLocked);
    }
};

// Each test gets a new fixture and so starts with empty backends. The store owns them, and the raw
// pointers let a test inspect or plant stored bytes behind the store's back.
class SettingsStoreTest : public testing::Test {
protected:
    InMemoryDefaultsStore *defaults = new InMemoryDefaultsStore;
    InMemoryKeychainStore *keychain = new InMemoryKeychainStore;
    SettingsStore store{std::unique_ptr<DefaultsStore>(defaults),
                        std::unique_ptr<KeychainStore>(keychain)};
};

TEST_F(SettingsStoreTest, WriteReadClearRoundTrip)
{
    EXPECT_EQ(store.get(kTextKey), "fallback");
    store.set(kTextKey, std::string("chosen"));
    EXPECT_EQ(store.get(kTextKey), "chosen");
    store.clear(kTextKey);
    EXPECT_EQ(store.get(kTextKey), "fallback");
    // Clearing erases the entry. Had it written the default instead, the read above would have
    // given "fallback" just the same.
    EXPECT_TRUE(defaults->storage().empty());
    // Clearing what holds nothing succeeds.
    EXPECT_NO_THROW(store.clear(kTextKey));
    EXPECT_NO_THROW(store.clear(kSecretKey));
}

TEST_F(SettingsStoreTest, ValueEqualToDefaultAndEmptyTextAreStored)
{
    // The flag already defaults to true, yet an explicit choice is stored, which keeps it distinct
    // from a setting that was never set.
    store.set(kFlagKey, true);
    EXPECT_EQ(defaults->storage().at("test.flag"), R"({"value":true})");
    store.set(kSecretKey, std::string());
    EXPECT_EQ(keychain->storage().at("test.apiKey"), R"({"value":""})");
    // The default is "" as well, so the check of the stored bytes above is what proves the empty
    // text was kept.
    EXPECT_EQ(store.get(kSecretKey), "");
}

TEST_F(SettingsStoreTest, WrongTypeReadsAsDefaultAndIsLoggedWithoutTheValue)
{
    LogCapture log;
    // A temporary key with the flag's name but a text type plants {"value":"sk-secret-text"} where
    // a bool is expected. Reading the flag then fails to decode and yields its default.
    store.set(SettingKey<std::string>("test.flag", SettingStorage::UserDefaults, ""),
              std::string("sk-secret-text"));
    EXPECT_TRUE(store.get(kFlagKey));
    EXPECT_TRUE(log.contains("settings.readFailed name=test.flag storage=userDefaults"))
        << log.joined();
    EXPECT_FALSE(log.contains("sk-secret-text")) << log.joined();
}

TEST_F(SettingsStoreTest, UndecodableSecretIsLoggedWithoutItsBytes)
{
    LogCapture log;
    // storeData() takes the bytes as they are, without wrapping them in an envelope, so the later
    // read meets text that is not JSON.
    keychain->storeData(kSecretKey.name, "sk-not-json-secret");
    EXPECT_EQ(store.get(kSecretKey), "");
    EXPECT_TRUE(log.contains("settings.readFailed name=test.apiKey storage=keychain"))
        << log.joined();
    // Looking for just the start of the secret also catches a message that quotes only part of it.
    EXPECT_FALSE(log.contains("sk-not")) << log.joined();
}

// The JSON library refuses a number beyond a double with an error of its own kind, quoting it.
TEST_F(SettingsStoreTest, NumberBeyondADoubleReadsAsDefaultWithoutThrowing)
{
    LogCapture log;
    defaults->storeData(kFlagKey.name, R"({"value":1e999})");
    // Here "value" is good text and only the extra member is out of range. The whole document is
    // still refused, so the read gives "" and not "x".
    keychain->storeData(kSecretKey.name, R"({"value":"x","pin":-31e999})");
    EXPECT_TRUE(store.get(kFlagKey));
    EXPECT_EQ(store.get(kSecretKey), "");
    EXPECT_TRUE(log.contains("settings.readFailed name=test.flag storage=userDefaults"))
        << log.joined();
    EXPECT_FALSE(log.contains("e999")) << log.joined();
}

TEST_F(SettingsStoreTest, KeysNeverCrossBackends)
{
    // The same name in user defaults is not a value of the keychain key, and the reverse.
    defaults->set(std::string("plain"), kSecretKey.name);
    // Both entries decode without trouble; they merely sit in the backend that their key does not
    // use. A lookup that tried the other backend would return "plain" or "secret" below.
    keychain->set(std::string("secret"), kTextKey.name);
    EXPECT_EQ(store.get(kSecretKey), "");
    EXPECT_EQ(store.get(kTextKey), "fallback");
}

TEST(SettingsStore, FailingKeychainReadsDefaultButWriteAndClearRaise)
{
    LogCapture log;
    SettingsStore store(std::make_unique<InMemoryDefaultsStore>(),
                        std::make_unique<LockedKeychainStore>());
    // A read absorbs the failure, logs it and returns the default. Writes and clears pass the
    // error on, because the caller would otherwise believe the change was made.
    EXPECT_EQ(store.get(kSecretKey), "");
    EXPECT_TRUE(log.contains("name=test.apiKey storage=keychain error=\"Keyring operation "
                             "failed (-25308).\""))
        << log.joined();
    const auto locked = SettingsError::keychainFailure(SettingsError::kStatusLocked);
    try {
        // This refused write and the refused clear below both count: with the later write of
        // kTextKey they make the final count 3.
        store.set(kSecretKey, std::string("sk-1"));
        FAIL() << "set did not raise";
    } catch (const SettingsError &error) {
        // Comparing whole errors checks the status as well as the kind.
        EXPECT_EQ(error, locked);
    }
    try {
        store.clear(kSecretKey);
        FAIL() << "clear did not raise";
    } catch (const SettingsError &error) {
        EXPECT_EQ(error, locked);
    }
    // User-defaults keys do not depend on the keyring.
    store.set(kTextKey, std::string("fine"));
    EXPECT_EQ(store.get(kTextKey), "fine");
    // A failed write may have changed something all the same: it counts as a write.
    EXPECT_EQ(store.writeCount(), 3u);
}

// What a caller may keep while the count stands: every write moves it, reads never do.
TEST_F(SettingsStoreTest, EveryWriteAndClearMovesTheWriteCountAndReadsDoNot)
{
    EXPECT_EQ(store.writeCount(), 0u);
    (void)store.get(kSecretKey);
    (void)store.get(kTextKey);
    EXPECT_EQ(store.writeCount(), 0u);
    store.set(kSecretKey, std::string("sk-1"));
    store.set(kSecretKey, std::string("sk-1"));
    store.set(kFlagKey, false);
    store.clear(kTextKey);
    store.clear(kSecretKey);
    // Three sets and two clears. Repeating the same value and clearing the unset kTextKey count
    // too, so the number follows calls and not actual changes.
    EXPECT_EQ(store.writeCount(), 5u);
}

// The real backends together: a secret reaches the keyring and never the settings file.
TEST(SettingsStore, RealBackendsKeepSecretsOutOfTheSettingsFile)
{
    test::TempDir dir;
    const auto file = dir.file("settings.json");
    // The keyring is shared by the whole session, so a random service name keeps this item apart
    // from those of other runs.
    const auto service = "ai.sayvelo.test." + Uuid::random().lowercaseString();
    SettingsStore store(std::make_unique<SystemDefaultsStore>(file),
                        std::make_unique<SecKeychainStore>(service));
    store.set(SettingKeys::openAIAPIKey(), std::string("sk-live-secret"));
    store.set(SettingKeys::dictationHotkey(), std::string("RightControl"));

    EXPECT_EQ(store.get(SettingKeys::openAIAPIKey()), "sk-live-secret");
    EXPECT_EQ(store.get(SettingKeys::dictationHotkey()), "RightControl");
    const auto contents = test::TempDir::read(file);
    // This positive check comes first for a reason: the two negative ones below would also pass on
    // an empty or unread file.
    EXPECT_THAT(contents, testing::HasSubstr("hotkey.dictation"));
    EXPECT_THAT(contents, testing::Not(testing::HasSubstr("sk-live")));
    // Even the name of the secret setting must not show up in the file.
    EXPECT_THAT(contents, testing::Not(testing::HasSubstr("openai.apiKey")));

    // This also tidies up: the keyring item would otherwise remain after the temporary folder is
    // gone.
    store.clear(SettingKeys::openAIAPIKey());
    EXPECT_EQ(store.get(SettingKeys::openAIAPIKey()), "");
}

} // namespace
} // namespace sayvelo
