// The user's base folders by the XDG rules: home, data, configuration, cache, state, documents.
#pragma once

#include <filesystem>
#include <optional>

namespace sayvelo::XdgPaths {

/// $HOME, else the home folder of the user's account entry; none when neither names one.
std::optional<std::filesystem::path> homeFolder();
/// $XDG_DATA_HOME when it is absolute (a relative one is ignored, as the XDG rules say), else
/// "<home>/.local/share".
std::optional<std::filesystem::path> dataHome();
/// $XDG_CONFIG_HOME when it is absolute, else "<home>/.config".
std::optional<std::filesystem::path> configHome();
/// $XDG_CACHE_HOME when it is absolute, else "<home>/.cache".
std::optional<std::filesystem::path> cacheHome();
/// $XDG_STATE_HOME when it is absolute, else "<home>/.local/state".
std::optional<std::filesystem::path> stateHome();
/// XDG_DOCUMENTS_DIR from "<config>/user-dirs.dirs" (absolute, or "$HOME/…"), else
/// "<home>/Documents".
std::optional<std::filesystem::path> documentsFolder();

} // namespace sayvelo::XdgPaths
