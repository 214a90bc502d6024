// The XDG data folder lookup.
#include "XdgDataFolder.hpp"

#include <cstdlib>
#include <stdexcept>

namespace sayvelo {

std::filesystem::path applicationDataFolder()
{
    const char *dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute()) {
        return std::filesystem::path(dataHome) / "sayvelo";
    }
    const char *home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME names a folder");
    }
    return std::filesystem::path(home) / ".local" / "share" / "sayvelo";
}

} // namespace sayvelo
