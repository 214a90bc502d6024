// Whether a path names a program this process may run.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace sayvelo {

/// True when `path` is a regular file (links followed) that we may execute. Any thread.
bool isExecutableFile(const std::filesystem::path &path);

/// The first executable `program` in the folders of `searchPath` (PATH's form, colon-separated).
/// Only absolute folders count: an empty or relative entry names a place relative to the
/// current folder, wherever that happens to be. Any thread.
std::optional<std::filesystem::path> findExecutableOnPath(std::string_view program,
                                                          std::string_view searchPath);

} // namespace sayvelo
