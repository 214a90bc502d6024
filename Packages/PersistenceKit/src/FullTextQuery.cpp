// The any-term query of the transcription and note searches.
#include "FullTextQuery.hpp"

#include <SQLiteCpp/Exception.h>

#include <sqlite3.h>

#include <climits>
#include <exception>
#include <memory>

namespace sayvelo::FullTextQuery {
namespace {

[[noreturn]] void fail(const char *what, int code)
{
    throw SQLite::Exception(std::string("full-text query: ") + what, code);
}

fts5_api *fts5Of(sqlite3 *db)
{
    sqlite3_stmt *raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &raw, nullptr);
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw,
                                                                               &sqlite3_finalize);
    if (rc != SQLITE_OK) {
        fail("no FTS5 module", rc);
    }
    fts5_api *api = nullptr;
    sqlite3_bind_pointer(raw, 1, static_cast<void *>(&api), "fts5_api_ptr", nullptr);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        fail("no FTS5 module", rc);
    }
    if (!api) {
        fail("no FTS5 module", SQLITE_ERROR);
    }
    return api;
}

// Collects each word as the slice of the user's text it was read from, so that FTS5, reading
// the quoted slice, finds the very token the index holds (stemmed and folded as there).
struct Words {
    std::string_view text;
    std::string query;
};

int addWord(void *context, int /*flags*/, const char * /*token*/, int /*tokenSize*/, int start,
            int end)
{
    auto &words = *static_cast<Words *>(context);
    if (start < 0 || end <= start || static_cast<std::size_t>(end) > words.text.size()) {
        return SQLITE_OK;
    }
    if (!words.query.empty()) {
        words.query += " OR ";
    }
    // A word holds no double quote (the tokenizer separates at it), so quoting needs no escaping.
    words.query += '"';
    words.query +=
        words.text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    words.query += '"';
    return SQLITE_OK;
}

} // namespace

std::optional<std::string> anyTerm(sqlite3 *db, std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        text = text.substr(0, INT_MAX);
    }
    fts5_api *api = fts5Of(db);
    void *userData = nullptr;
    fts5_tokenizer methods{};
    int rc = api->xFindTokenizer(api, kTokenizer, &userData, &methods);
    if (rc != SQLITE_OK) {
        fail("no tokenizer", rc);
    }
    Fts5Tokenizer *tokenizer = nullptr;
    rc = methods.xCreate(userData, nullptr, 0, &tokenizer);
    if (rc != SQLITE_OK) {
        fail("cannot create the tokenizer", rc);
    }
    Words words{text, {}};
    rc = methods.xTokenize(tokenizer, &words, FTS5_TOKENIZE_QUERY, text.data(),
                           static_cast<int>(text.size()), &addWord);
    methods.xDelete(tokenizer);
    if (rc != SQLITE_OK) {
        fail("cannot split the text", rc);
    }
    if (words.query.empty()) {
        return std::nullopt;
    }
    return std::move(words.query);
}

bool isQuerySyntaxError(const std::exception &error)
{
    return std::string_view(error.what()).starts_with("fts5: syntax error");
}

} // namespace sayvelo::FullTextQuery
