// The tools the chat model may call: searching notes, saving a note and listing dictations.
#pragma once

#include <ReasoningKit/ToolRegistry.hpp>

namespace sayvelo {

class AppClock;
class HybridSearch;
class NotesStore;
class SemanticIndexer;
class TranscriptionsStore;

/// Factories of the three agent tools. Each handler takes the call's argument JSON and answers
/// compact JSON with sorted keys and escaped forward slashes; it keeps no state, so concurrent
/// calls are independent. The services are borrowed and must outlive the tools. A `limit` is
/// clamped to 1...50 so the model can never ask for every row.
namespace AgentTools {

/// The most rows one call may ask for.
inline constexpr int kMaximumLimit = 50;
/// The rows a call gets when it names no limit.
inline constexpr int kDefaultLimit = 10;

/// "search_notes": {"query": text, "limit": integer}. Answers an array of
/// {id, matched_lexical, matched_semantic, snippet, title}, best hit first. Throws
/// `ToolError::invalidArguments` without a text `query` or with a `limit` that is no integer.
ToolRegistry::Tool searchNotes(const HybridSearch &hybrid);

/// "save_note": {"title": text, "content_markdown": text}. Stores a new note in no folder,
/// indexes it for semantic search and answers {id, title} of the stored note, dated by `clock`
/// (which must outlive the tool). Throws `ToolError::invalidArguments` (nothing stored) when a
/// member is missing or not text, and the store's `PersistenceError` when the write fails.
ToolRegistry::Tool saveNote(NotesStore &notes, SemanticIndexer &indexer, const AppClock &clock);

/// "list_transcriptions": {"limit": integer}. Answers an array of {id, text, timestamp}, newest
/// first. Arguments that do not decode count as no arguments; a store failure is thrown.
ToolRegistry::Tool listTranscriptions(TranscriptionsStore &store);

} // namespace AgentTools
} // namespace sayvelo
