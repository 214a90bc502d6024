// What another program or user may leave under a file's name: a pipe, a huge file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace sayvelo::test {

/// Makes a named pipe at `path` (mode 0600). Throws when it cannot.
void plantPipe(const std::filesystem::path &path);

/// Makes a sparse regular file of `bytes` bytes at `path` that starts with `head`: as long as a
/// real one, without writing it.
void plantHugeFile(const std::filesystem::path &path, std::uintmax_t bytes,
                   const std::string &head = {});

/// Runs `call` and returns whether it had to be rescued from waiting on the pipe at `pipe`:
/// when it has not returned after a generous wait, the pipe's other end is opened and closed so
/// a reader stuck on it goes on, and the test can fail instead of hanging.
bool waitedOnPipe(const std::filesystem::path &pipe, const std::function<void()> &call);

} // namespace sayvelo::test
