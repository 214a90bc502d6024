// Tests of the key-value store.
#include <PersistenceKit/SettingsKVStore.hpp>

#include <PersistenceKit/Database.hpp>

#include "TestDatabase.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;
using test::testInstant;

// Checks that SettingsKVStore keeps typed values as JSON, one row for each key, and gives them
// back only as a type they fit. Tests write with set, or with setJSON to plant an exact JSON
// value, then read with get and look at the raw row where the stored form matters. An absent key
// reads as nullopt, while a value that can't be converted raises a PersistenceError whose text
// names the stage, encoding or decoding. Reminder and Celsius play the part of callers' own types.
struct Reminder {
    std::string title;
    Instant due;
    std::vector<double> weights;
    friend bool operator==(const Reminder &, const Reminder &) = default;
};
// nlohmann::json finds this function and from_json by argument-dependent lookup, so both must stay
// in the namespace of Reminder.
void to_json(nlohmann::json &json, const Reminder &r)
{
    json = {{"title", r.title}, {"due", r.due}, {"weights", r.weights}};
}
void from_json(const nlohmann::json &json, Reminder &r)
{
    // at() throws on a missing key, so an incomplete object fails to decode instead of leaving a
    // member at its old value.
    json.at("title").get_to(r.title);
    json.at("due").get_to(r.due);
    json.at("weights").get_to(r.weights);
}

class SettingsKVStoreTest : public testing::Test {
protected:
    test::TestDatabase m_db;
    test::TestClock m_clock{testInstant()};
    SettingsKVStore m_store{m_db.database(), m_clock};
};

TEST_F(SettingsKVStoreTest, RoundTripsValuesWithDatesToTheWholeSecond)
{
    EXPECT_EQ(m_store.get<std::string>("never"), std::nullopt);

    const Reminder reminder{"Call back", testInstant(), {0.5, -2}};
    m_store.set("reminder", reminder);
    auto expected = reminder;
    // Dates inside a value are written in whole seconds, so 09:26:53.589 comes back as 09:26:53.
    // The row's own updated_at keeps its milliseconds, as the next test shows.
    expected.due = std::chrono::floor<std::chrono::seconds>(reminder.due);
    EXPECT_EQ(m_store.get<Reminder>("reminder"), expected);
    EXPECT_THAT(m_db.value("SELECT value_json FROM settings_kv"),
                testing::HasSubstr(R"("due":"2026-03-14T09:26:53Z")"));

    m_store.set("map", std::map<std::string, int>{{"a", 1}});
    // The extra parentheses keep the comma in the map's template arguments from splitting the
    // macro's arguments.
    EXPECT_EQ((m_store.get<std::map<std::string, int>>("map")),
              (std::map<std::string, int>{{"a", 1}}));
}

TEST_F(SettingsKVStoreTest, SettingAgainUpdatesTheOneRow)
{
    m_store.set("k", 1);
    const auto rowid = m_db.value("SELECT rowid FROM settings_kv");
    // The clock moves one minute, so the second set must change updated_at to 09:27:53.589 while
    // the rowid stays the same.
    m_clock.set(testInstant(1min));
    m_store.set("k", 2);
    EXPECT_EQ(m_db.value("SELECT COUNT(*), rowid, value_json, updated_at FROM settings_kv"),
              "1|" + rowid + "|2|2026-03-14 09:27:53.589");
}

TEST_F(SettingsKVStoreTest, KeysAreCaseSensitive)
{
    m_store.set("Key", std::string("upper"));
    m_store.set("key", std::string("lower"));
    EXPECT_EQ(m_store.get<std::string>("Key"), "upper");
    EXPECT_EQ(m_store.get<std::string>("key"), "lower");
}

TEST_F(SettingsKVStoreTest, DecodingAsTheWrongTypeFails)
{
    m_store.set("k", std::string("text"));
    try {
        (void)m_store.get<int>("k");
        FAIL() << "the read should fail";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::ReadFailed);
        EXPECT_THAT(error.text(), testing::StartsWith("decoding: "));
    }
}

// Runs one read that has to fail. Only PersistenceError is caught, so an exception of another type
// leaves the helper and fails the test; passing therefore also shows that the store wrapped the
// original exception.
void expectDecodingFailure(const std::function<void()> &get, const std::string &what)
{
    try {
        get();
        ADD_FAILURE() << what << ": the read should fail";
    } catch (const PersistenceError &error) {
        EXPECT_EQ(error.kind(), PersistenceError::Kind::ReadFailed) << what;
        EXPECT_THAT(error.text(), testing::StartsWith("decoding: ")) << what;
    }
}

struct Celsius {
    int degrees = 0;
};
// Decoding may fail with any exception, as a type's own reader may throw anything.
void from_json(const nlohmann::json &json, Celsius &c)
{
    // For "warm" std::stoi throws std::invalid_argument, which is no nlohmann::json exception, so
    // the store has to catch more than the library's own errors. "21" gives 21.
    c.degrees = std::stoi(json.get<std::string>());
}

// A number is never cut, wrapped or made from a truth value to fit the asked type.
TEST_F(SettingsKVStoreTest, NumbersThatDoNotFitTheTypeFailToDecode)
{
    struct Case {
        const char *stored;
        // The asked type is a template argument of get, so each case carries its own call.
        std::function<void(SettingsKVStore &)> get;
    };
    // Each value misses its type in its own way: 3.5 has a fraction, 300 is above the int8_t
    // maximum of 127, -129 is below the lowest char, 1e300 is beyond float, and 1e30 is beyond the
    // int64_t maximum of about 9.2e18.
    const std::vector<Case> refused = {
        {"3.5", [](SettingsKVStore &s) { (void)s.get<int>("k"); }},
        {"true", [](SettingsKVStore &s) { (void)s.get<int>("k"); }},
        {"-1", [](SettingsKVStore &s) { (void)s.get<unsigned>("k"); }},
        {"300", [](SettingsKVStore &s) { (void)s.get<std::int8_t>("k"); }},
        {"-129", [](SettingsKVStore &s) { (void)s.get<char>("k"); }},
        {"1e300", [](SettingsKVStore &s) { (void)s.get<float>("k"); }},
        {"1e30", [](SettingsKVStore &s) { (void)s.get<std::int64_t>("k"); }},
        {"\"warm\"", [](SettingsKVStore &s) { (void)s.get<Celsius>("k"); }},
    };
    for (const auto &c : refused) {
        m_store.setJSON("k", nlohmann::json::parse(c.stored));
        expectDecodingFailure([&] { c.get(m_store); }, c.stored);
    }

    // 3.0 is a floating-point number in JSON but has no fraction, so it may be read as an int.
    m_store.setJSON("k", nlohmann::json::parse("3.0"));
    EXPECT_EQ(m_store.get<int>("k"), 3);
    m_store.setJSON("k", nlohmann::json::parse("-7"));
    EXPECT_EQ(m_store.get<std::int8_t>("k"), -7);
    EXPECT_EQ(m_store.get<double>("k"), -7.0);
    m_store.setJSON("k", nlohmann::json::parse("\"21\""));
    EXPECT_EQ(m_store.get<Celsius>("k")->degrees, 21);
}

// nlohmann::json would write these as null and read them back as something else.
TEST_F(SettingsKVStoreTest, UnencodableValuesFailAndKeepThePreviousValue)
{
    m_store.set("k", 1.5);
    // The bad numbers sit inside a vector, once behind a valid 1.0, so looking at the top-level
    // value or the first element alone wouldn't catch them.
    const std::vector<std::vector<double>> refused = {
        {std::nan("")}, {1.0, std::numeric_limits<double>::infinity()}};
    for (const auto &value : refused) {
        try {
            m_store.set("k", value);
            FAIL() << "the write should fail";
        } catch (const PersistenceError &error) {
            EXPECT_EQ(error.kind(), PersistenceError::Kind::WriteFailed);
            EXPECT_THAT(error.text(), testing::StartsWith("encoding: "));
        }
    }
    // The bytes ff and fe never occur in UTF-8, so this string has no JSON form.
    EXPECT_THROW(m_store.set("k", std::string("\xff\xfe not UTF-8")), PersistenceError);
    // None of the three refused writes touched the row.
    EXPECT_EQ(m_store.get<double>("k"), 1.5);
}

TEST_F(SettingsKVStoreTest, RemoveOfAnyKeySucceeds)
{
    // The key was never set; remove returns normally all the same.
    m_store.remove("never");
    m_store.set("k", true);
    m_store.remove("k");
    EXPECT_EQ(m_store.get<bool>("k"), std::nullopt);
}

} // namespace
} // namespace sayvelo
