// The executable-file check shared by every launch and by program look-ups.
#include "ProcessHostKit/ExecutableFile.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo {

bool isExecutableFile(const std::filesystem::path &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace sayvelo
