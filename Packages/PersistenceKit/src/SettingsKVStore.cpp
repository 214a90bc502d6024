// The key-value table's statements and the JSON encoding checks.
#include "PersistenceKit/SettingsKVStore.hpp"

#include "PersistenceKit/Database.hpp"
#include "StoreSupport.hpp"

#include <cmath>

namespace sayvelo {
namespace {

/// nlohmann::json writes NaN and infinities as null, which would read back as a different value.
bool holdsNonFiniteNumber(const nlohmann::json &json)
{
    // Integers, strings, booleans and null fall through to false, as only a floating-point value
    // can be NaN or infinite.
    if (json.is_number_float()) {
        return !std::isfinite(json.get<double>());
    }
    // Arrays and objects are searched depth first up to the first hit, so {"a": [1, NaN]} is found
    // two levels down. Looping over an object yields its values, not its keys.
    if (json.is_structured()) {
        for (const auto &element : json) {
            if (holdsNonFiniteNumber(element)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

SettingsKVStore::SettingsKVStore(Database &database, const AppClock &clock)
    : m_database(database), m_clock(clock)
{
}

// Encoding is finished before the transaction opens, so a value that can't be encoded leaves the
// stored row untouched.
void SettingsKVStore::setJSON(std::string_view key, const nlohmann::json &value)
{
    if (holdsNonFiniteNumber(value)) {
        throw PersistenceError::writeFailed("encoding: a number is not finite");
    }
    std::string text;
    try {
        // dump throws on a string that isn't valid UTF-8.
        text = value.dump();
    } catch (const nlohmann::json::exception &error) {
        throw PersistenceError::writeFailed(std::string("encoding: ") + error.what());
    }
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        // `excluded` is the row the INSERT offered, so saving an existing key overwrites its value
        // and time in place.
        SQLite::Statement statement(db, R"(INSERT INTO settings_kv (key, value_json, updated_at)
VALUES (?, ?, ?)
ON CONFLICT(key) DO UPDATE SET
    value_json = excluded.value_json,
    updated_at = excluded.updated_at)");
        statement.bind(1, std::string(key));
        statement.bind(2, text);
        store::bindDate(statement, 3, m_clock.now());
        statement.exec();
    });
}

// An absent key gives nullopt, while a stored JSON null gives an optional holding a null value, so
// the two can be told apart.
std::optional<nlohmann::json> SettingsKVStore::getJSON(std::string_view key)
{
    const auto text = store::readOrFail(
        m_database.writer(), [&](SQLite::Database &db) -> std::optional<std::string> {
            SQLite::Statement statement(db, "SELECT value_json FROM settings_kv WHERE key = ?");
            statement.bind(1, std::string(key));
            if (!statement.executeStep()) {
                return std::nullopt;
            }
            return statement.getColumn(0).getString();
        });
    if (!text) {
        return std::nullopt;
    }
    try {
        // Parsing runs after readOrFail has returned, so its exception needs its own translation
        // to readFailed.
        return nlohmann::json::parse(*text);
    } catch (const nlohmann::json::exception &error) {
        throw PersistenceError::readFailed(std::string("decoding: ") + error.what());
    }
}

// Removing an absent key succeeds silently, as the number of deleted rows is ignored.
void SettingsKVStore::remove(std::string_view key)
{
    store::writeOrFail(m_database.writer(), [&](SQLite::Database &db) {
        SQLite::Statement statement(db, "DELETE FROM settings_kv WHERE key = ?");
        statement.bind(1, std::string(key));
        statement.exec();
    });
}

} // namespace sayvelo
