// Where the application keeps its data files: the XDG data folder.
#pragma once

#include <filesystem>

namespace sayvelo {

/// "$XDG_DATA_HOME/sayvelo" ($XDG_DATA_HOME defaults to "$HOME/.local/share"; a relative
/// XDG_DATA_HOME is ignored, as the XDG rules say). Creates nothing. Throws
/// `std::runtime_error` when neither variable gives a folder.
std::filesystem::path applicationDataFolder();

} // namespace sayvelo
