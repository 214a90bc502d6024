// The agent tools over the hybrid search and the notes and transcriptions stores.
#include "Agent/AgentTools.hpp"

#include <PersistenceKit/DateCodec.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <VectorKit/HybridSearch.hpp>
#include <VectorKit/SemanticIndexer.hpp>

#include <Core/UnicodeText.hpp>
#include <Core/Uuid.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace sayvelo::AgentTools {
namespace {

using nlohmann::json;

// Wraps the note search, the notes store and the transcriptions store as tools that take argument
// JSON and answer JSON text. Each handler reads its arguments through the shared helpers, calls
// its service and passes the result to `write`. Unusable arguments surface as `ToolError`:
// searching and saving let it out, while listing falls back to the default limit. The handlers
// hold references to the services and keep nothing between calls.
constexpr std::size_t kSnippetCharacters = 200;

// The default of 10 is written out here and in the listing schema, so a change to `kDefaultLimit`
// has to be repeated in both. The upper bound is not mentioned to the model; larger requests are
// quietly cut.
constexpr const char *kSearchNotesSchema = R"({
  "type": "object",
  "properties": {
    "query": { "type": "string", "description": "Search query" },
    "limit": { "type": "integer", "default": 10 }
  },
  "required": ["query"]
})";

constexpr const char *kSaveNoteSchema = R"({
  "type": "object",
  "properties": {
    "title": { "type": "string" },
    "content_markdown": { "type": "string" }
  },
  "required": ["title", "content_markdown"]
})";

constexpr const char *kListTranscriptionsSchema = R"({
  "type": "object",
  "properties": {
    "limit": { "type": "integer", "default": 10 }
  }
})";

json parseArguments(const std::string &text)
{
    // The last argument turns parse exceptions off: bad syntax comes back as a discarded value, so
    // it and valid JSON of another kind, such as `[1]`, end in the same `ToolError`.
    auto arguments = json::parse(text, nullptr, false);
    if (arguments.is_discarded() || !arguments.is_object()) {
        throw ToolError::invalidArguments("the arguments are not a JSON object");
    }
    return arguments;
}

// A member that must be text when present; missing and null read as absent.
std::optional<std::string> textMember(const json &arguments, const char *name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        throw ToolError::invalidArguments(std::string(name) + " is not a string");
    }
    return found->get<std::string>();
}

std::string requiredText(const json &arguments, const char *name)
{
    // A null member counts as missing and is refused here, while an empty string is accepted as
    // text.
    auto value = textMember(arguments, name);
    if (!value) {
        throw ToolError::invalidArguments(std::string(name) + " is missing");
    }
    // The move is needed because `*value` is not a plain local name, so returning it as it stands
    // would copy the string.
    return std::move(*value);
}

// A whole number written as 3 or 3.0; a string such as "3" is refused, as the model must learn.
std::optional<std::int64_t> integerMember(const json &arguments, const char *name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        return found->get<std::int64_t>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // Below 1e15 a double still holds every whole number exactly and the cast to 64 bits is
        // well defined. 3.0 passes as 3, while 3.5 and 1e20 fall through to the error.
        if (std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 1e15) {
            return static_cast<std::int64_t>(value);
        }
    }
    throw ToolError::invalidArguments(std::string(name) + " is not an integer");
}

// A negative limit would reach the stores as "no bound" and a huge one as every row.
int clampedLimit(std::optional<std::int64_t> limit)
{
    // Clamped as 64 bits before narrowing, so 5,000,000,000 becomes 50 instead of overflowing an
    // `int`. -1 becomes 1 and no limit becomes 10.
    return static_cast<int>(std::clamp<std::int64_t>(limit.value_or(kDefaultLimit), 1, kMaximumLimit));
}

// Compact, sorted keys (the objects are ordered maps) and "\/" for every slash, the form the
// model has always been given. Text that is not UTF-8 cannot be written: "[]".
std::string write(const json &value)
{
    std::string text;
    try {
        text = value.dump();
    } catch (const json::exception &) {
        return "[]";
    }
    std::string escaped;
    escaped.reserve(text.size());
    // In the dumped text a slash can only occur inside a string, so each one may be escaped
    // without tracking quotes. "a/b" becomes "a\/b", which a JSON reader takes as the same value.
    for (const char c : text) {
        if (c == '/') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

} // namespace

ToolRegistry::Tool searchNotes(const HybridSearch &hybrid)
{
    return {"search_notes",
            "Search the user's notes. Combines keyword (FTS5) + semantic (embedding) matching so "
            "queries can phrase the idea differently than the note's wording.",
            kSearchNotesSchema, [&hybrid](const std::string &argumentsJSON) {
                const auto arguments = parseArguments(argumentsJSON);
                const auto query = requiredText(arguments, "query");
                const int limit = clampedLimit(integerMember(arguments, "limit"));
                auto hits = json::array();
                for (const auto &hit : hybrid.search(query, limit)) {
                    // Name and value pairs in braces make the JSON library build an object here,
                    // not a nested array. The snippet is cut by grapheme, so no visible character
                    // is split, but it can be longer than 200 bytes.
                    hits.push_back({{"id", hit.record.id},
                                    {"matched_lexical", hit.matchedLexical},
                                    {"matched_semantic", hit.matchedSemantic},
                                    {"snippet", unicode::graphemePrefix(hit.record.contentMarkdown,
                                                                        kSnippetCharacters)},
                                    {"title", hit.record.title}});
                }
                return write(hits);
            }};
}

ToolRegistry::Tool saveNote(NotesStore &notes, SemanticIndexer &indexer, const AppClock &clock)
{
    return {"save_note", "Create a new note. Returns the created note id.", kSaveNoteSchema,
            [&notes, &indexer, &clock](const std::string &argumentsJSON) {
                const auto arguments = parseArguments(argumentsJSON);
                NoteRecord note;
                // Both texts are read before anything is stored, so a call lacking
                // "content_markdown" throws without leaving half a note behind.
                note.title = requiredText(arguments, "title");
                note.contentMarkdown = requiredText(arguments, "content_markdown");
                note.id = Uuid::random().lowercaseString();
                note.createdAt = clock.now();
                // Copied rather than read from the clock again, so a new note has two identical
                // times.
                note.updatedAt = note.createdAt;
                // Indexing and the answer use the record the store returned, not the one built
                // here, so both match what was stored.
                const auto saved = notes.save(note);
                // Without this the note stays invisible to semantic search until the next
                // rebuild of the index.
                indexer.indexOne(saved);
                return write(json{{"id", saved.id}, {"title", saved.title}});
            }};
}

ToolRegistry::Tool listTranscriptions(TranscriptionsStore &store)
{
    return {"list_transcriptions",
            "List the most recent transcriptions. Useful for recent-dictation recall.",
            kListTranscriptionsSchema, [&store](const std::string &argumentsJSON) {
                // Stays empty when reading the arguments throws, and `clampedLimit` then gives 10.
                // A limit of "3" in quotes therefore lists ten rows here, where the search tool
                // would refuse it.
                std::optional<std::int64_t> requested;
                try {
                    requested = integerMember(parseArguments(argumentsJSON), "limit");
                } catch (const ToolError &) {
                    // Anything unreadable asks for the default.
                }
                auto records = json::array();
                // Runs outside the `try`, so a failure of the store reaches the caller instead of
                // passing for an empty list.
                for (const auto &record : store.recent(clampedLimit(requested))) {
                    records.push_back(
                        {{"id", record.id},
                         {"text", unicode::graphemePrefix(record.text, kSnippetCharacters)},
                         {"timestamp", DateCodec::formatInternet(record.timestamp)}});
                }
                return write(records);
            }};
}

} // namespace sayvelo::AgentTools
