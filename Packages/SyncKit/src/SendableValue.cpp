// Column values: typed access, equality and the SQLite storage form.
#include "SyncKit/SendableValue.hpp"

#include <Core/Assert.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Utf8.hpp>
#include <PersistenceKit/DateCodec.hpp>

namespace sayvelo {
namespace {

// Converts a tagged column value to and from the form SQLite stores. The typed getters share one
// template that yields a value just when the variant holds exactly that type, so an integer is not
// readable as a double. Booleans are written as 1 or 0 and dates as text, so the storage form
// alone cannot tell them from integers and strings.
template <typename T, typename Storage> std::optional<T> valueOf(const Storage &storage)
{
    if (const auto *value = std::get_if<T>(&storage)) {
        return *value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> SendableValue::stringValue() const
{
    return valueOf<std::string>(m_value);
}
std::optional<std::int64_t> SendableValue::intValue() const
{
    return valueOf<std::int64_t>(m_value);
}
std::optional<double> SendableValue::doubleValue() const
{
    return valueOf<double>(m_value);
}
std::optional<bool> SendableValue::boolValue() const
{
    return valueOf<bool>(m_value);
}
std::optional<Instant> SendableValue::dateValue() const
{
    return valueOf<Instant>(m_value);
}

DatabaseValue SendableValue::databaseValue() const
{
    switch (kind()) {
    case Kind::String:
        return std::get<std::string>(m_value);
    case Kind::Int:
        return std::get<std::int64_t>(m_value);
    case Kind::Double:
        return std::get<double>(m_value);
    case Kind::Bool:
        return std::int64_t{std::get<bool>(m_value) ? 1 : 0};
    case Kind::Date:
        return DateCodec::format(std::get<Instant>(m_value));
    case Kind::Null:
        return std::monostate{};
    }
    SAYVELO_UNREACHABLE("unknown SendableValue kind");
}

// The stored type alone picks the kind, so the result is never a Bool or a Date. True is written
// as 1 and comes back as the integer 1, which operator== holds to be different because the kinds
// differ.
SendableValue SendableValue::fromDatabaseValue(const DatabaseValue &value)
{
    if (const auto *text = std::get_if<std::string>(&value)) {
        return string(*text);
    }
    if (const auto *integerValue = std::get_if<std::int64_t>(&value)) {
        return integer(*integerValue);
    }
    if (const auto *realValue = std::get_if<double>(&value)) {
        return real(*realValue);
    }
    if (const auto *blob = std::get_if<DatabaseBlob>(&value)) {
        // Blob bytes are taken as text when they are valid UTF-8; otherwise the value becomes
        // null.
        return isValidUtf8(blob->bytes) ? string(blob->bytes) : null();
    }
    return null();
}

bool operator==(const SendableValue &a, const SendableValue &b)
{
    if (a.kind() != b.kind()) {
        return false;
    }
    if (a.kind() == SendableValue::Kind::String) {
        // Strings are equal when canonically equivalent: "é" as one code point matches "e" plus a
        // combining accent, though the bytes differ.
        return unicode::canonicallyEqual(std::get<std::string>(a.m_value),
                                         std::get<std::string>(b.m_value));
    }
    return a.m_value == b.m_value;
}

} // namespace sayvelo
