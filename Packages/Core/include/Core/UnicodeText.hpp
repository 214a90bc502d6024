// User text by what a reader sees: characters, white space, case and canonical equality (ICU).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// Every function takes and returns UTF-8 and is pure; any thread. Counts, cuts and trims keep
/// bytes that are not valid UTF-8 as they are, each ill-formed sequence being one character that
/// is no white space; the case mapping, the equality and the splits read such bytes as U+FFFD.
namespace sayvelo::unicode {

/// The number of user-perceived characters (extended grapheme clusters) of `text`, so an emoji
/// made of several code points counts once.
std::size_t graphemeCount(std::string_view text);

/// The first `count` user-perceived characters of `text` (all of it when shorter); never splits
/// a character.
std::string graphemePrefix(std::string_view text, std::size_t count);

/// `text` without white space and line breaks (Unicode's White_Space: tab, U+000A to U+000D,
/// U+0085, the space, line and paragraph separators) at either end.
std::string trimmed(std::string_view text);

/// True when `text` is empty or holds nothing but White_Space characters.
bool isBlank(std::string_view text);

/// `text` in lower case by the full Unicode rules, independent of any locale.
std::string lowercased(std::string_view text);

/// True when the two texts are canonically equivalent, such as a precomposed "é" and "e"
/// followed by a combining acute accent.
bool canonicallyEqual(std::string_view a, std::string_view b);

/// `text` split at every lone space character (a space followed by a combining mark is part of
/// a character that is no space), dropping empty pieces.
std::vector<std::string> splitAtSpaces(std::string_view text);

/// The words of `text` by Unicode word boundaries (spaces and punctuation are not words).
std::vector<std::string> words(std::string_view text);

} // namespace sayvelo::unicode
