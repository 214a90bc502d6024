// Folders that only this user can reach, for files another user must not plant or read.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace sayvelo::PrivateFolder {

/// Makes `folder` (and its missing parents) with mode 0700 and checks that it is a folder of its
/// own, not a link, owned by this process's effective user; one of ours with a wider mode is
/// narrowed to 0700. Returns the reason when that cannot be had (another user's folder, a link,
/// a file in its place, no permission). Any thread.
std::error_code ensure(const std::filesystem::path &folder);

/// "<temporary directory>/<name>-<uid>": the stand-in for a folder in the user's home when
/// there is none. Other users can create that name first, so it is only usable after `ensure`.
std::filesystem::path inTemporaryDirectory(std::string_view name);

} // namespace sayvelo::PrivateFolder
