// Reading a file that another program, another user or an earlier run may have left.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace sayvelo {

/// What reading a file left by someone else gave.
struct LeftFile {
    enum class Kind { Absent, Unusable, Read };
    Kind kind = Kind::Absent;
    /// The file's bytes, for `Read`.
    std::string text;
    /// Why the file cannot be used, for `Unusable`; fit for a log line.
    std::string reason;
};

/// Whether a symbolic link in the file's place is followed.
enum class FileLinks { Follow, Refuse };

/// Reads `path` whole when it is a regular file of at most `limit` bytes. A missing file (or
/// one whose folder is a file) is `Absent`; anything else under the name (a named pipe, a device, a
/// folder, a link when `links` refuses them, a file larger than `limit` or one that cannot be
/// opened or read) is `Unusable` with the reason. Never waits for a writer: a pipe is opened
/// without blocking and refused. Any thread.
LeftFile readLeftFile(const std::filesystem::path &path, std::size_t limit, FileLinks links);

} // namespace sayvelo
