// User texts of the database errors.
#include "PersistenceKit/PersistenceError.hpp"

#include <Core/Assert.hpp>

#include <utility>

namespace sayvelo {
namespace {

// Turns a failure kind and its detail text into the sentence shown to the user. The named
// factories each pair one kind with their argument and go through the one constructor, which
// builds the sentence with messageFor and stores it, so userMessage only hands back a finished
// string. The detail is an id for RecordNotFound and a reason for the other kinds: an id of "42"
// gives "Record 42 not found."
std::string messageFor(PersistenceError::Kind kind, const std::string &text)
{
    switch (kind) {
    case PersistenceError::Kind::DatabaseOpenFailed:
        return "Couldn't open the history database: " + text;
    case PersistenceError::Kind::MigrationFailed:
        return "Database migration failed: " + text;
    case PersistenceError::Kind::WriteFailed:
        return "Couldn't save: " + text;
    case PersistenceError::Kind::ReadFailed:
        return "Couldn't read history: " + text;
    case PersistenceError::Kind::RecordNotFound:
        return "Record " + text + " not found.";
    case PersistenceError::Kind::InvalidQuery:
        return "Invalid search: " + text;
    }
    SAYVELO_UNREACHABLE("unknown PersistenceError kind");
}

} // namespace

// The message is built from the members, since `text` has been moved from by then. Members
// initialise in declaration order, so m_kind and m_text must stay declared before m_message.
PersistenceError::PersistenceError(Kind kind, std::string text)
    : m_kind(kind), m_text(std::move(text)), m_message(messageFor(m_kind, m_text))
{
}

PersistenceError PersistenceError::databaseOpenFailed(std::string reason)
{
    return {Kind::DatabaseOpenFailed, std::move(reason)};
}
PersistenceError PersistenceError::migrationFailed(std::string reason)
{
    return {Kind::MigrationFailed, std::move(reason)};
}
PersistenceError PersistenceError::writeFailed(std::string reason)
{
    return {Kind::WriteFailed, std::move(reason)};
}
PersistenceError PersistenceError::readFailed(std::string reason)
{
    return {Kind::ReadFailed, std::move(reason)};
}
PersistenceError PersistenceError::recordNotFound(std::string id)
{
    return {Kind::RecordNotFound, std::move(id)};
}
PersistenceError PersistenceError::invalidQuery(std::string reason)
{
    return {Kind::InvalidQuery, std::move(reason)};
}

std::string PersistenceError::userMessage() const
{
    return m_message;
}

} // namespace sayvelo
