// Column reading and value binding shared by the stores.
#include "StoreSupport.hpp"

#include <fmt/format.h>

namespace sayvelo::store {

// Reads typed values from a statement's current row by column name, and binds optional values as
// parameters. The readers that return a plain value reject NULL through required, and the numeric
// and date readers also check the stored type before converting. A Row only refers to its
// statement, so its results change with each step and it is of use only while the statement stands
// on a row.
SQLite::Column Row::required(const char *column) const
{
    auto value = m_statement.getColumn(column);
    if (value.isNull()) {
        throw PersistenceError::readFailed(fmt::format("column {} is NULL", column));
    }
    return value;
}

std::string Row::text(const char *column) const
{
    return required(column).getString();
}

std::optional<std::string> Row::optionalText(const char *column) const
{
    auto value = m_statement.getColumn(column);
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.getString();
}

std::int64_t Row::integer(const char *column) const
{
    auto value = required(column);
    // Without this check SQLite would convert silently: the text "abc" would read as 0.
    if (!value.isInteger()) {
        throw PersistenceError::readFailed(fmt::format("column {} is not an integer", column));
    }
    return value.getInt64();
}

double Row::real(const char *column) const
{
    auto value = required(column);
    if (!value.isFloat() && !value.isInteger()) {
        throw PersistenceError::readFailed(fmt::format("column {} is not a number", column));
    }
    return value.getDouble();
}

bool Row::boolean(const char *column) const
{
    // Every non-zero integer is true, so 2 reads the same as 1.
    return integer(column) != 0;
}

Instant Row::date(const char *column) const
{
    auto value = required(column);
    std::optional<Instant> instant;
    // Text goes through the date parser and numbers count as Unix seconds. A blob matches neither
    // branch and ends in the same error as an unparsable text.
    if (value.isText()) {
        instant = DateCodec::parse(value.getString());
    } else if (value.isInteger() || value.isFloat()) {
        instant = DateCodec::fromUnixSeconds(value.getDouble());
    }
    if (!instant) {
        throw PersistenceError::readFailed(fmt::format("column {} holds no valid date", column));
    }
    return *instant;
}

std::optional<Instant> Row::optionalDate(const char *column) const
{
    if (m_statement.getColumn(column).isNull()) {
        return std::nullopt;
    }
    // Only NULL means "no date"; a malformed value still throws.
    return date(column);
}

void bindText(SQLite::Statement &statement, int index, const std::optional<std::string> &value)
{
    if (value) {
        statement.bind(index, *value);
    } else {
        // bind with an index alone binds NULL, which keeps an absent text distinct from an empty
        // one.
        statement.bind(index);
    }
}

void bindDate(SQLite::Statement &statement, int index, const std::optional<Instant> &value)
{
    if (value) {
        statement.bind(index, DateCodec::format(*value));
    } else {
        statement.bind(index);
    }
}

} // namespace sayvelo::store
