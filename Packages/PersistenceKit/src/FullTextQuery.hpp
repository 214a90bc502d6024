// Turns text typed by a user into a full-text query that matches any of its words.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// Builds FTS5 queries from free text. Stateless; any thread.
namespace FullTextQuery {

/// Splits `text` into terms the way SQLite's "ascii" tokenizer does (ASCII letters and digits,
/// folded to lower case, and every non-ASCII byte are term characters; every other ASCII
/// character separates terms) and joins them, each as a quoted FTS5 string, with " OR ".
/// The user's text can therefore never carry FTS5 operators, column filters or quotes into the
/// query. Returns nothing when the text holds no term. The result is meant to be bound as a
/// parameter, never spliced into SQL.
std::optional<std::string> anyTerm(std::string_view text);

/// True when a failure of a MATCH statement is FTS5 refusing the query rather than a fault of
/// the database.
bool isQuerySyntaxError(const std::exception &error);

} // namespace FullTextQuery
} // namespace sayvelo
