// The description of one run of an external executable.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// What to run and how. The byte fields hold raw bytes in a std::string. Plain value; any thread.
struct ProcessSpec {
    /// The executable to run; this path is what is checked and launched.
    std::filesystem::path executable;
    /// The arguments after the program name, passed as they are (no shell, no quoting).
    std::vector<std::string> args;
    /// When present, the child's complete environment (nothing of ours is merged in); when
    /// absent the child inherits our environment.
    std::optional<std::map<std::string, std::string>> env;
    /// Bytes written to the child's standard input, which is then closed; absent writes nothing.
    std::optional<std::string> stdinBytes;
    /// Longest run time in seconds before the child is ended; absent means no limit.
    std::optional<double> timeout;
    /// The child's working directory; absent means ours.
    std::optional<std::filesystem::path> currentDirectory;
    /// The most bytes of output (standard output and error together) the run keeps; a child
    /// that writes more is killed and the run fails. The default is far above what any tool we
    /// run prints, and stops a runaway child from filling our memory.
    std::size_t maxOutputBytes = kDefaultMaxOutputBytes;

    static constexpr std::size_t kDefaultMaxOutputBytes = 64 * 1024 * 1024;

    friend bool operator==(const ProcessSpec &, const ProcessSpec &) = default;
};

} // namespace sayvelo
