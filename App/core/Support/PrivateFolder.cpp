// Creating and checking a user-only folder through a descriptor, so the check and the narrowing
// apply to the very folder that was checked.
#include "Support/PrivateFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace sayvelo::PrivateFolder {

std::error_code ensure(const std::filesystem::path &folder)
{
    std::error_code error;
    if (folder.has_parent_path()) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (error) {
            return error;
        }
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return {errno, std::generic_category()};
    }
    // O_NOFOLLOW refuses a link planted in the folder's place; O_DIRECTORY anything but a folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = {errno, std::generic_category()};
    } else if (info.st_uid != ::geteuid()) {
        error = std::make_error_code(std::errc::permission_denied);
    } else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 && ::fchmod(fd, 0700) != 0) {
        error = {errno, std::generic_category()};
    }
    ::close(fd);
    return error;
}

std::filesystem::path inTemporaryDirectory(std::string_view name)
{
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    return base / (std::string(name) + "-" + std::to_string(::geteuid()));
}

} // namespace sayvelo::PrivateFolder
