// The executable-file check shared by every launch and by program look-ups.
#include "ProcessHostKit/ExecutableFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo {

// Asks the kernel whether a path is a runnable regular file, and walks a colon-separated folder
// list in order until one holds such a file.
bool isExecutableFile(const std::filesystem::path &path)
{
    struct stat info {};
    // stat follows symlinks, so a link to a program passes; S_ISREG keeps out folders, whose
    // execute bit means search.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> findExecutableOnPath(std::string_view program,
                                                          std::string_view searchPath)
{
    while (!searchPath.empty()) {
        const auto colon = searchPath.find(':');
        const std::filesystem::path folder(searchPath.substr(0, colon));
        searchPath = colon == std::string_view::npos ? "" : searchPath.substr(colon + 1);
        // Skips empty and relative entries, which would depend on the current directory:
        // "/a:bin:/b" tries only /a and /b.
        if (!folder.is_absolute()) {
            continue;
        }
        // An absolute `program` replaces `folder` in this join.
        if (const auto candidate = folder / program; isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace sayvelo
