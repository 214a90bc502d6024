// Ordering of version strings the way appcast feeds number their releases.
#pragma once

#include <compare>
#include <string_view>

namespace sayvelo {

/// Compares two version strings split into runs of digits, runs of other characters and
/// separators ("." and the like): digit runs compare as numbers ("1.10" after "1.9"), letter
/// runs as text ("1.0a1" before "1.0b1"), a number ranks above letters at the same place
/// ("1.0.1" after "1.0b1"), and a longer version is newer unless what it adds starts with letters
/// ("1.0.1" after "1.0", but "1.0b1" before "1.0"). Pure function; any thread.
std::strong_ordering compareVersions(std::string_view lhs, std::string_view rhs);

} // namespace sayvelo
