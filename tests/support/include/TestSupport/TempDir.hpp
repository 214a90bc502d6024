// A private temporary folder removed with everything in it when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace sayvelo::test {

/// Creates a fresh mode-0700 folder under $TMPDIR (or /tmp). Owned by the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    /// `path() / name`.
    std::filesystem::path file(const std::string &name) const { return m_path / name; }
    /// Writes `contents` to `path() / name` and returns the full path.
    std::filesystem::path write(const std::string &name, const std::string &contents) const;
    /// Reads a whole file.
    static std::string read(const std::filesystem::path &file);

private:
    std::filesystem::path m_path;
};

} // namespace sayvelo::test
