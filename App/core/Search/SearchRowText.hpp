// The texts of the search sheet's result rows and of the transcription history row.
#pragma once

#include "Support/LocaleDates.hpp"

#include <PersistenceKit/NoteRecord.hpp>
#include <PersistenceKit/TranscriptionRecord.hpp>

#include <cstddef>
#include <string>

namespace sayvelo {

/// What a result row or history row shows, cut to bounded lengths so long records cost no more
/// to lay out than short ones. Stateless; any thread.
namespace SearchRowText {

inline constexpr std::size_t kNoteSubtitleCharacters = 140;
inline constexpr std::size_t kDictationTitleCharacters = 80;

/// A note hit: its stored title unchanged (an empty title stays empty).
std::string noteTitle(const NoteRecord &note);
/// A note hit: the first 140 characters of its raw Markdown.
std::string noteSubtitle(const NoteRecord &note);
/// A dictation hit: the first 80 characters of its text.
std::string dictationTitle(const TranscriptionRecord &record);
/// A dictation hit: when it was made, with month, day, year, hour and minute ("Mar 5, 2026,
/// 3:07 PM" in English).
std::string dictationSubtitle(const TranscriptionRecord &record,
                              const LocaleSettings &settings = {});

/// The history row's second line: when the dictation was made relative to `now`, a middle dot,
/// and the engine's name verbatim ("3 hours ago · openai"; an empty name leaves the dot last).
std::string historyDetail(const TranscriptionRecord &record, Instant now,
                          const LocaleSettings &settings = {});

} // namespace SearchRowText
} // namespace sayvelo
