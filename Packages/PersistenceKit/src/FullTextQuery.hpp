// Turns text typed by a user into a full-text query that matches any of its words.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace sayvelo {

/// Builds FTS5 queries from free text. Stateless; any thread that may use the given connection.
namespace FullTextQuery {

/// The tokenizer the full-text tables are declared with; the query is split by the same one.
inline constexpr const char *kTokenizer = "porter";

/// Splits `text` into words with the full-text tables' own tokenizer, taken from the FTS5 module
/// of `db` (so Unicode spaces, dashes and other punctuation separate words exactly as they do in
/// the index), and joins the words, each as a quoted FTS5 string, with " OR ". The user's text
/// can therefore never carry FTS5 operators, column filters or quotes into the query. Returns
/// nothing when the text holds no word. The result is meant to be bound as a parameter, never
/// spliced into SQL. Throws `SQLite::Exception` when the tokenizer cannot be had or fails.
std::optional<std::string> anyTerm(sqlite3 *db, std::string_view text);

/// True when a failure of a MATCH statement is FTS5 refusing the query rather than a fault of
/// the database.
bool isQuerySyntaxError(const std::exception &error);

} // namespace FullTextQuery
} // namespace sayvelo
