// Where the application keeps its data files: the XDG data folder.
#pragma once

#include <filesystem>

namespace sayvelo {

/// "<XDG data home>/sayvelo". Creates nothing. Throws `std::runtime_error` when there is no
/// home folder to derive it from.
std::filesystem::path applicationDataFolder();

} // namespace sayvelo
