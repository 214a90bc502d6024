// XDG base folder lookup, read from the environment on every call so tests can change it.
#include "Core/XdgPaths.hpp"

#include "Core/LeftFile.hpp"

#include <cstdlib>
#include <sstream>
#include <string>

#include <pwd.h>
#include <unistd.h>

namespace sayvelo::XdgPaths {
namespace {

namespace fs = std::filesystem;

// Resolves the user's base folders from environment variables, falling back to fixed places under
// the home folder, and to nullopt when no home is known either. The documents folder takes a
// longer path: it looks in user-dirs.dirs under the config folder, then falls back to Documents
// under home. Nothing is cached, and no function here creates or checks the folder it returns.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

std::optional<fs::path> absoluteVariable(const char *name)
{
    const char *value = std::getenv(name);
    // An empty or relative value counts as unset, so the callers move on to their home-based
    // default.
    if (value != nullptr && fs::path(value).is_absolute()) {
        return fs::path(value);
    }
    return std::nullopt;
}

} // namespace

std::optional<fs::path> homeFolder()
{
    // An empty HOME is treated like a missing one, and the password database is asked instead.
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return fs::path(home);
    }
    if (const passwd *entry = ::getpwuid(::getuid());
        entry != nullptr && entry->pw_dir != nullptr) {
        // The entry lives in storage that a later getpwuid may overwrite, so the text is copied
        // into a path at once.
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::optional<fs::path> dataHome()
{
    if (auto dataHome = absoluteVariable("XDG_DATA_HOME")) {
        return dataHome;
    }
    if (auto home = homeFolder()) {
        return *home / ".local" / "share";
    }
    return std::nullopt;
}

std::optional<fs::path> configHome()
{
    if (auto configHome = absoluteVariable("XDG_CONFIG_HOME")) {
        return configHome;
    }
    if (auto home = homeFolder()) {
        return *home / ".config";
    }
    return std::nullopt;
}

std::optional<fs::path> cacheHome()
{
    if (auto cacheHome = absoluteVariable("XDG_CACHE_HOME")) {
        return cacheHome;
    }
    if (auto home = homeFolder()) {
        return *home / ".cache";
    }
    return std::nullopt;
}

std::optional<fs::path> stateHome()
{
    if (auto stateHome = absoluteVariable("XDG_STATE_HOME")) {
        return stateHome;
    }
    if (auto home = homeFolder()) {
        return *home / ".local" / "state";
    }
    return std::nullopt;
}

std::optional<fs::path> documentsFolder()
{
    const auto home = homeFolder();
    // A few lines written by xdg-user-dirs; anything else under the name (a pipe, which would
    // hold the caller waiting for a writer, or a huge file) counts as no such file.
    const auto config = configHome();
    const auto dirs =
        config ? readLeftFile(*config / "user-dirs.dirs", kMaxUserDirsBytes, FileLinks::Follow)
               : LeftFile{};
    if (dirs.kind == LeftFile::Kind::Read) {
        const std::string key = "XDG_DOCUMENTS_DIR=\"";
        std::istringstream lines(dirs.text);
        for (std::string line; std::getline(lines, line);) {
            // The prefix test comes first because back() on an empty line would be undefined; a
            // line that starts with the key has at least one character.
            if (line.rfind(key, 0) != 0 || line.back() != '"') {
                continue;
            }
            // Drops the closing quote. If the line is the bare key, the length wraps round to a
            // huge number, but substr at the very end still gives an empty string, which both
            // tests below pass over.
            const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
            if (value.rfind("$HOME", 0) == 0 && home) {
                // The slash after $HOME must go too, because joining an absolute path would
                // replace the home folder: "$HOME/Docs" is cut at 6 to "Docs", while plain "$HOME"
                // is cut at 5 to nothing.
                return *home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
            }
            if (!value.empty() && value.front() == '/') {
                return fs::path(value);
            }
        }
    }
    if (home) {
        return *home / "Documents";
    }
    return std::nullopt;
}

} // namespace sayvelo::XdgPaths
