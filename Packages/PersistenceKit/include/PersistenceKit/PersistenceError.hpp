// The error of every operation of the local database and its stores.
#pragma once

#include <exception>
#include <string>

namespace sayvelo {

/// A failure of the local database: opening, migrating, a store's write or read, a missing
/// record or a search that cannot run. Two errors are equal when their kind and text are equal.
/// Plain value; any thread.
class PersistenceError : public std::exception {
public:
    enum class Kind {
        DatabaseOpenFailed,
        MigrationFailed,
        WriteFailed,
        ReadFailed,
        RecordNotFound,
        InvalidQuery,
    };

    static PersistenceError databaseOpenFailed(std::string reason);
    static PersistenceError migrationFailed(std::string reason);
    static PersistenceError writeFailed(std::string reason);
    static PersistenceError readFailed(std::string reason);
    static PersistenceError recordNotFound(std::string id);
    static PersistenceError invalidQuery(std::string reason);

    Kind kind() const { return m_kind; }
    /// The reason of every case but `RecordNotFound`, whose text is the record's identifier.
    const std::string &text() const { return m_text; }

    /// The text for the user, such as "Couldn't save: " followed by the reason.
    std::string userMessage() const;
    /// The same text as `userMessage()`.
    const char *what() const noexcept override { return m_message.c_str(); }

    friend bool operator==(const PersistenceError &a, const PersistenceError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    PersistenceError(Kind kind, std::string text);

    Kind m_kind;
    std::string m_text;
    std::string m_message;
};

} // namespace sayvelo
