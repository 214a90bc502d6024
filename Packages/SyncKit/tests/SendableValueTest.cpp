// Column values: equality across cases, typed access and the SQLite storage form.
#include "SyncKit/SendableValue.hpp"
#include "SyncKit/PendingPush.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sayvelo {
namespace {

using namespace std::chrono;

/// 2024-05-01 10:00:00 UTC plus `offset`.
Instant mayFirst(nanoseconds offset = {})
{
    // Coarser durations convert to nanoseconds without loss, so mayFirst(milliseconds(250)) is
    // 10:00:00.250 and mayFirst(nanoseconds(1)) is the smallest step past the hour.
    return Instant{sys_days{year{2024} / 5 / 1} + hours{10} + offset};
}

// Equality looks at the case first, so integer 1, real 1.0 and true all differ. Within a case the
// payload's own rule holds: doubles compare as IEEE numbers, texts by canonical equivalence and
// dates to the nanosecond.
TEST(SendableValue, EqualityNeedsTheSameCaseAndPayload)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        SendableValue a;
        SendableValue b;
        bool equal;
    };
    // The two accented texts differ in bytes: U+00E9 is one code point, while e followed by U+0301
    // is two. A bytewise comparison would call them different.
    const Case cases[] = {
        {"int and double of one value", SendableValue::integer(1), SendableValue::real(1.0), false},
        {"empty text and null", SendableValue::string(""), SendableValue::null(), false},
        {"NaN and itself", SendableValue::real(nan), SendableValue::real(nan), false},
        {"zero and negative zero", SendableValue::real(0.0), SendableValue::real(-0.0), true},
        {"precomposed and decomposed e acute", SendableValue::string("caf\u00e9"),
         SendableValue::string("cafe\u0301"), true},
        {"different texts", SendableValue::string("a"), SendableValue::string("b"), false},
        {"dates one nanosecond apart", SendableValue::date(mayFirst()),
         SendableValue::date(mayFirst(nanoseconds(1))), false},
        {"true and int 1", SendableValue::boolean(true), SendableValue::integer(1), false},
        {"null and null", SendableValue::null(), SendableValue::null(), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The result of == is compared with the flag, so one loop covers the equal and the unequal
        // pairs.
        EXPECT_EQ(c.a == c.b, c.equal);
    }
}

// An accessor never converts: the whole double 2.0 gives no integer, and text in date form gives
// no date. Empty text is still text and not null.
TEST(SendableValue, AccessorsGiveOnlyTheirOwnCase)
{
    EXPECT_EQ(SendableValue::real(2.0).intValue(), std::nullopt);
    EXPECT_EQ(SendableValue::integer(2).doubleValue(), std::nullopt);
    EXPECT_EQ(SendableValue::string("2024-05-01T10:00:00Z").dateValue(), std::nullopt);
    EXPECT_EQ(SendableValue::integer(7).intValue(), 7);
    EXPECT_EQ(SendableValue::boolean(false).boolValue(), false);
    EXPECT_TRUE(SendableValue::null().isNull());
    EXPECT_FALSE(SendableValue::string("").isNull());
}

// Booleans become INTEGER 0 or 1 and dates become text in UTC with three decimals, so neither case
// can be told from a plain integer or text once stored.
TEST(SendableValue, DatabaseValueByCase)
{
    struct Case {
        const char *name;
        SendableValue value;
        DatabaseValue expected;
    };
    const Case cases[] = {
        {"false", SendableValue::boolean(false), std::int64_t{0}},
        {"true", SendableValue::boolean(true), std::int64_t{1}},
        {"date with a quarter second", SendableValue::date(mayFirst(milliseconds(250))),
         std::string("2024-05-01 10:00:00.250")},
        // The database keeps milliseconds: finer parts are dropped, never rounded up.
        {"date just below the next millisecond",
         SendableValue::date(mayFirst(microseconds(250'999))),
         std::string("2024-05-01 10:00:00.250")},
        {"text", SendableValue::string("x"), std::string("x")},
        {"double", SendableValue::real(1.5), 1.5},
        {"null", SendableValue::null(), std::monostate{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.databaseValue(), c.expected);
    }
}

// Reading goes by storage class alone and is no inverse of writing: a stored date comes back as a
// string, and a stored true as integer 1. The caller has to know the column's meaning.
TEST(SendableValue, FromDatabaseValueByStorageClass)
{
    struct Case {
        const char *name;
        DatabaseValue stored;
        SendableValue expected;
    };
    // The byte 0xFF occurs in no valid UTF-8 text, so that blob reads as null instead of as a
    // broken string.
    const Case cases[] = {
        {"text that reads as a date", std::string("2024-05-01 10:00:00.250"),
         SendableValue::string("2024-05-01 10:00:00.250")},
        {"UTF-8 blob", DatabaseBlob{"abc"}, SendableValue::string("abc")},
        {"blob that is no UTF-8", DatabaseBlob{"\xff"}, SendableValue::null()},
        {"NULL", std::monostate{}, SendableValue::null()},
        {"INTEGER", std::int64_t{42}, SendableValue::integer(42)},
        {"REAL", 2.5, SendableValue::real(2.5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendableValue::fromDatabaseValue(c.stored), c.expected);
    }
}

TEST(SendableValue, PayloadsAndRecordsCompareByEveryEntry)
{
    // A key holding null is an entry of its own: {id, x: null} has two entries and {id} has one,
    // so they differ.
    const Payload withNull{{"id", SendableValue::string("a")}, {"x", SendableValue::null()}};
    const Payload withoutKey{{"id", SendableValue::string("a")}};
    EXPECT_NE(withNull, withoutKey);

    const PendingPush row{
        "a", {{"d", SendableValue::real(std::numeric_limits<double>::quiet_NaN())}}, mayFirst()};
    // The copy holds the same NaN, and NaN equals nothing, so one such entry makes the whole row
    // unequal to its own copy. Equality therefore cannot prove that a row with a NaN is unchanged.
    const PendingPush copy = row;
    EXPECT_NE(row, copy);
}

} // namespace
} // namespace sayvelo
