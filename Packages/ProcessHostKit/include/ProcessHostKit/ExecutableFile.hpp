// Whether a path names a program this process may run.
#pragma once

#include <filesystem>

namespace sayvelo {

/// True when `path` is a regular file (links followed) that we may execute. Any thread.
bool isExecutableFile(const std::filesystem::path &path);

} // namespace sayvelo
