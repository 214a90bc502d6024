// The settings file: read on every access, replaced atomically under an exclusive file lock.
#include "SettingsKit/SystemDefaultsStore.hpp"

#include "SettingsKit/SettingsError.hpp"

#include <Core/LeftFile.hpp>
#include <Core/XdgPaths.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo {
namespace {

[[noreturn]] void throwFileError(const std::string &what, const std::filesystem::path &path,
                                 int error)
{
    throw SettingsError::fileFailed(what + " " + path.string() + ": " + std::strerror(error));
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }
    /// Closes now and reports whether the close succeeded (it can report a failed write).
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The whole file, or nothing when it does not exist. Only a regular file of bounded size is
// read: another program may have left anything under the name, and a pipe must never hold a
// settings read (every screen and the start-up wait on those) waiting for a writer.
std::optional<std::string> readFile(const std::filesystem::path &path)
{
    auto file = readLeftFile(path, SystemDefaultsStore::kMaxFileBytes, FileLinks::Follow);
    switch (file.kind) {
    case LeftFile::Kind::Absent:
        return std::nullopt;
    case LeftFile::Kind::Unusable:
        throw SettingsError::fileFailed("cannot read " + path.string() + ": " + file.reason);
    case LeftFile::Kind::Read:
        break;
    }
    return std::move(file.text);
}

// The file's object; an empty object when the file does not exist.
nlohmann::json readDocument(const std::filesystem::path &path)
{
    const auto contents = readFile(path);
    if (!contents) {
        return nlohmann::json::object();
    }
    nlohmann::json document = nlohmann::json::parse(*contents, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        throw SettingsError::fileFailed(path.string() + " is not a JSON object");
    }
    return document;
}

void writeAll(int fd, const std::string &data, const std::filesystem::path &path)
{
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwFileError("cannot write", path, errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

void ensureFolder(const std::filesystem::path &folder)
{
    if (folder.empty()) {
        return;
    }
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        return;
    }
    ensureFolder(folder.parent_path());
    // The folder holds the user's preferences only; nobody else needs to list it.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throwFileError("cannot create", folder, errno);
    }
}

// Holds an exclusive lock on the store's lock file; released when destroyed.
class WriterLock {
public:
    explicit WriterLock(const std::filesystem::path &lockFile)
        : m_fd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd.get() < 0) {
            throwFileError("cannot open", lockFile, errno);
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                throwFileError("cannot lock", lockFile, errno);
            }
        }
    }

private:
    FileDescriptor m_fd;
};

// Removes what writers that died between their temporary file and its rename left beside
// `file`. Called with the writer lock held: every writer keeps that lock from creating its
// temporary file until it is renamed or removed, so no file of this pattern belongs to a live one.
void removeStaleTemporaries(const std::filesystem::path &file)
{
    const std::string prefix = file.filename().string() + ".";
    // The six characters mkostemp puts in place of "XXXXXX".
    const auto isTemporaryName = [&](const std::string &name) {
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) {
            return false;
        }
        return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                           [](unsigned char c) { return std::isalnum(c) != 0; });
    };
    const auto folder =
        file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (isTemporaryName(it->path().filename().string()) &&
            it->symlink_status(error).type() == std::filesystem::file_type::regular) {
            ::unlink(it->path().c_str());
        }
    }
}

} // namespace

SystemDefaultsStore::SystemDefaultsStore(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path SystemDefaultsStore::standardPath()
{
    // With no home at all the file lands at the root, where opening it fails with a clear error.
    const auto config = XdgPaths::configHome().value_or(std::filesystem::path("/") / ".config");
    return config / "sayvelo" / "settings.json";
}

std::optional<std::string> SystemDefaultsStore::loadData(std::string_view name)
{
    const auto document = readDocument(m_file);
    const auto found = document.find(name);
    if (found == document.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

void SystemDefaultsStore::storeData(std::string_view name, const std::string &bytes)
{
    update(name, bytes);
}

void SystemDefaultsStore::remove(std::string_view name)
{
    update(name, std::nullopt);
}

void SystemDefaultsStore::setBeforeReplaceHookForTesting(std::function<void()> hook)
{
    m_beforeReplaceHook = std::move(hook);
}

void SystemDefaultsStore::update(std::string_view name, const std::optional<std::string> &bytes)
{
    const auto folder = m_file.parent_path();
    if (!bytes) {
        std::error_code error;
        if (!std::filesystem::exists(m_file, error)) {
            return;
        }
    }
    ensureFolder(folder);
    // Read, change and replace under one lock, so concurrent writers never drop each other's
    // names. Readers need no lock: they always see a whole old or a whole new file.
    WriterLock lock(m_file.string() + ".lock");
    removeStaleTemporaries(m_file);
    auto document = readDocument(m_file);
    if (bytes) {
        document[std::string(name)] = *bytes;
    } else if (document.erase(std::string(name)) == 0) {
        return;
    }
    std::string text;
    try {
        text = document.dump(2) + "\n";
    } catch (const nlohmann::json::exception &error) {
        throw SettingsError::fileFailed(std::string("cannot encode the settings: ") + error.what());
    }

    std::string tempName = m_file.string() + ".XXXXXX";
    FileDescriptor temp(::mkostemp(tempName.data(), O_CLOEXEC));
    if (temp.get() < 0) {
        throwFileError("cannot create a temporary file beside", m_file, errno);
    }
    const std::filesystem::path tempPath = tempName;
    try {
        if (::fchmod(temp.get(), 0600) != 0) {
            throwFileError("cannot set the mode of", tempPath, errno);
        }
        writeAll(temp.get(), text, tempPath);
        if (::fsync(temp.get()) != 0) {
            throwFileError("cannot flush", tempPath, errno);
        }
        if (!temp.close()) {
            throwFileError("cannot close", tempPath, errno);
        }
        if (m_beforeReplaceHook) {
            m_beforeReplaceHook();
        }
        if (::rename(tempPath.c_str(), m_file.c_str()) != 0) {
            throwFileError("cannot replace", m_file, errno);
        }
    } catch (...) {
        ::unlink(tempPath.c_str());
        throw;
    }
    // Make the rename itself durable; the data is already safe if this fails.
    FileDescriptor dir(
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

} // namespace sayvelo
