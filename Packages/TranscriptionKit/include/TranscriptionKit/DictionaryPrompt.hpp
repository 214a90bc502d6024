// The recognition prompt built from the user's custom dictionary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sayvelo {

/// Pure functions; any thread.
namespace DictionaryPrompt {

/// The prompt's length limit in user-perceived characters (extended grapheme clusters).
inline constexpr std::size_t characterBudget = 800;

/// The entries trimmed of surrounding white space, empty ones dropped (duplicates kept), joined
/// with ", " and cut to the first `characterBudget` characters, wherever that cut falls. Empty
/// when no entry remains.
std::string build(const std::vector<std::string> &words);

} // namespace DictionaryPrompt
} // namespace sayvelo
