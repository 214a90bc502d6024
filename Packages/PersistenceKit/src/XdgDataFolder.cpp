// The XDG data folder lookup.
#include "XdgDataFolder.hpp"

#include <Core/XdgPaths.hpp>

#include <stdexcept>

namespace sayvelo {

// Appends the application's folder name to the XDG data home, throwing when there is none rather
// than returning a relative path.
std::filesystem::path applicationDataFolder()
{
    const auto dataHome = XdgPaths::dataHome();
    if (!dataHome) {
        throw std::runtime_error("neither XDG_DATA_HOME nor HOME names a folder");
    }
    return *dataHome / "sayvelo";
}

} // namespace sayvelo
