// One column value of a row that travels between the local database and the backend.
#pragma once

#include <Core/AppClock.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace sayvelo {

/// The bytes of an SQLite BLOB.
struct DatabaseBlob {
    std::string bytes;
    friend bool operator==(const DatabaseBlob &, const DatabaseBlob &) = default;
};

/// An SQLite column value by storage class: NULL, INTEGER, REAL, TEXT or BLOB.
using DatabaseValue = std::variant<std::monostate, std::int64_t, double, std::string, DatabaseBlob>;

/// A column value: text, 64-bit integer, double, truth value, instant or null. There is no
/// conversion between cases: an `int` has no `doubleValue`, a text holding a date no
/// `dateValue`. Equal when the case and the payload are equal: texts by canonical Unicode
/// equivalence, doubles numerically (NaN never equals itself), instants exactly.
/// Immutable value; any thread.
class SendableValue {
public:
    enum class Kind { String, Int, Double, Bool, Date, Null };

    static SendableValue string(std::string text)
    {
        return SendableValue(Storage(std::in_place_index<0>, std::move(text)));
    }
    static SendableValue integer(std::int64_t value)
    {
        return SendableValue(Storage(std::in_place_index<1>, value));
    }
    static SendableValue real(double value)
    {
        return SendableValue(Storage(std::in_place_index<2>, value));
    }
    static SendableValue boolean(bool value)
    {
        return SendableValue(Storage(std::in_place_index<3>, value));
    }
    static SendableValue date(Instant value)
    {
        return SendableValue(Storage(std::in_place_index<4>, value));
    }
    static SendableValue null() { return SendableValue(Storage(std::in_place_index<5>)); }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }

    std::optional<std::string> stringValue() const;
    std::optional<std::int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    std::optional<bool> boolValue() const;
    std::optional<Instant> dateValue() const;
    bool isNull() const { return kind() == Kind::Null; }

    /// The value as SQLite stores it: a text as TEXT, an integer as INTEGER, a double as REAL, a
    /// truth value as INTEGER 1 or 0, an instant as TEXT "yyyy-MM-dd HH:mm:ss.SSS" in UTC
    /// (rounded down to the millisecond, as the database keeps it), null as NULL.
    DatabaseValue databaseValue() const;
    /// A TEXT gives a text (also when it reads as a date); a BLOB of valid UTF-8 a text, any
    /// other BLOB null; NULL null; an INTEGER an integer and a REAL a double.
    static SendableValue fromDatabaseValue(const DatabaseValue &value);

    friend bool operator==(const SendableValue &a, const SendableValue &b);

private:
    using Storage = std::variant<std::string, std::int64_t, double, bool, Instant, std::monostate>;
    explicit SendableValue(Storage value) : m_value(std::move(value)) {}

    Storage m_value;
};

/// Column name to value. An absent key (the column is not part of this row image) differs from
/// a key that maps to null.
using Payload = std::map<std::string, SendableValue>;

} // namespace sayvelo
