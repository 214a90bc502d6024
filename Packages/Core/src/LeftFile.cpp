// Opening through one descriptor, so the checks apply to the very file that is then read.
#include "Core/LeftFile.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo {
namespace {

LeftFile unusable(std::string reason)
{
    return {LeftFile::Kind::Unusable, {}, std::move(reason)};
}

std::string tooLarge(std::size_t limit)
{
    return "larger than " + std::to_string(limit) + " bytes";
}

// Reads the open file `fd` when it is a regular file of at most `limit` bytes.
LeftFile readOpenFile(int fd, std::size_t limit)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return unusable(std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return unusable("not a regular file");
    }
    if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > limit) {
        return unusable(tooLarge(limit));
    }
    LeftFile result{LeftFile::Kind::Read, {}, {}};
    result.text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[16 * 1024];
    for (;;) {
        const auto got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return unusable(std::strerror(errno));
        }
        if (got == 0) {
            return result;
        }
        // The file may have grown since it was measured.
        if (result.text.size() + static_cast<std::size_t>(got) > limit) {
            return unusable(tooLarge(limit));
        }
        result.text.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

LeftFile readLeftFile(const std::filesystem::path &path, std::size_t limit, FileLinks links)
{
    // Non-blocking: opening a named pipe for reading would otherwise wait for a writer.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    if (links == FileLinks::Refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // A folder on the way that is a file is as good as missing.
        if (errno == ENOENT || errno == ENOTDIR) {
            return {};
        }
        return unusable(std::strerror(errno));
    }
    auto result = readOpenFile(fd, limit);
    ::close(fd);
    return result;
}

} // namespace sayvelo
