// The real settings file: its layout, sharing between objects, bad files and interrupted writes.
#include <SettingsKit/InMemoryDefaultsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sayvelo {
namespace {

using test::TempDir;

// The mask 07777 keeps the permission bits with setuid, setgid and sticky and drops the file type,
// so the result compares directly with values such as 0600.
mode_t modeOf(const std::filesystem::path &path)
{
    // The keyword struct is needed because stat is also a function. Zeroing the struct makes a
    // failed call return 0 instead of leftover memory.
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

using test::ScopedEnv;

// The files beside `file` named as its writers name their temporary files.
std::vector<std::filesystem::path> temporaryFiles(const std::filesystem::path &file)
{
    std::vector<std::filesystem::path> found;
    const std::string prefix = file.filename().string() + ".";
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path())) {
        const auto name = entry.path().filename().string();
        // For settings.json the prefix "settings.json." has 14 characters, so names of 20 match,
        // such as settings.json.a1B2c3. Only the length of the ending is checked, not its
        // characters; directories are left out.
        if (entry.is_regular_file() && name.starts_with(prefix) &&
            name.size() == prefix.size() + 6) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(SystemDefaultsStore, StandardPathFollowsXdgConfigHome)
{
    {
        // The inner block ends this override before the same variable is overridden again below.
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(SystemDefaultsStore::standardPath(), "/cfg/sayvelo/settings.json");
    }
    // Without XDG_CONFIG_HOME the path falls back to .config below HOME.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(SystemDefaultsStore::standardPath(), "/home/u/.config/sayvelo/settings.json");
}

TEST(SystemDefaultsStore, WritesPrivateFileOfEnvelopesByteIdenticalToInMemory)
{
    TempDir dir;
    // Neither config nor sayvelo exists yet, so the first write has to create both folders.
    const auto file = dir.path() / "config" / "sayvelo" / "settings.json";
    SystemDefaultsStore store(file);
    InMemoryDefaultsStore memory;
    // The same calls go to both backends through their common base, which makes the in-memory
    // bytes the reference for what the file must hold.
    for (auto *backend : std::initializer_list<DefaultsStore *>{&store, &memory}) {
        backend->set(std::string("RightOption"), "hotkey.dictation");
        backend->set(std::int64_t{30}, "privacy.audioRetentionDays");
        backend->set(std::vector<std::string>{"a", "b"}, "transcription.customDictionary");
    }
    for (const auto &[name, bytes] : memory.storage()) {
        EXPECT_EQ(store.loadData(name), bytes) << name;
    }
    // The file is one object whose members are strings, each holding an envelope as text; 30 is
    // stored as the string {"value":30}, not as a nested object. Comparing parsed documents leaves
    // whitespace and member order open.
    const auto document = nlohmann::json::parse(TempDir::read(file));
    EXPECT_EQ(document,
              nlohmann::json({{"hotkey.dictation", R"({"value":"RightOption"})"},
                              {"privacy.audioRetentionDays", R"({"value":30})"},
                              {"transcription.customDictionary", R"({"value":["a","b"]})"}}));
    // Only the owner may read or write the file, and only the owner may enter its folder.
    EXPECT_EQ(modeOf(file), 0600);
    EXPECT_EQ(modeOf(file.parent_path()), 0700);
    EXPECT_EQ(store.get<std::string>("hotkey.dictation"), "RightOption");
}

TEST(SystemDefaultsStore, TwoObjectsOnOneFileSeeEachOthersWrites)
{
    TempDir dir;
    SystemDefaultsStore first(dir.file("settings.json"));
    // Both objects exist before the first write, so contents remembered from construction would
    // give wrong answers in the reads below.
    SystemDefaultsStore second(dir.file("settings.json"));
    first.set(true, "ui.launchAtLogin");
    EXPECT_EQ(second.get<bool>("ui.launchAtLogin"), true);
    second.set(std::string("tap"), "hotkey.activationMode");
    second.remove("ui.launchAtLogin");
    // The first object wrote this name itself and must still see that the other one removed it, so
    // it cannot rely on its own last write.
    EXPECT_EQ(first.get<bool>("ui.launchAtLogin"), std::nullopt);
    EXPECT_EQ(first.get<std::string>("hotkey.activationMode"), "tap");
}

TEST(SystemDefaultsStore, ConcurrentWritersLoseNoName)
{
    TempDir dir;
    constexpr int kThreads = 4;
    constexpr int kNamesPerThread = 20;
    {
        // The jthreads join when this block ends, so all writes are finished before the file is
        // read.
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                // Each thread has its own store object, so a lock held inside one object would not
                // be enough to protect the file.
                SystemDefaultsStore store(dir.file("settings.json"));
                for (int i = 0; i < kNamesPerThread; ++i) {
                    // All names share one file, so a write has to carry over the names already
                    // there; two overlapping writes could each drop the other's. Names such as
                    // "t2.n7" are distinct, giving 4 * 20 = 80 entries.
                    store.set(std::int64_t{i}, "t" + std::to_string(t) + ".n" + std::to_string(i));
                }
            });
        }
    }
    const auto document = nlohmann::json::parse(TempDir::read(dir.file("settings.json")));
    EXPECT_EQ(document.size(), static_cast<std::size_t>(kThreads * kNamesPerThread));
}

TEST(SystemDefaultsStore, MissingFileOrNameReadsNothingAndRemovesWithoutWriting)
{
    TempDir dir;
    SystemDefaultsStore store(dir.path() / "sayvelo" / "settings.json");
    EXPECT_EQ(store.get<std::string>("ui.theme"), std::nullopt);
    EXPECT_NO_THROW(store.remove("ui.theme"));
    // Neither the read nor the remove may create the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sayvelo"));
}

TEST(SystemDefaultsStore, EntryThatIsNotAStringReadsAsNothingAndIsKeptByWrites)
{
    TempDir dir;
    // One entry is a number and the other an object. The second looks like an envelope, but it is
    // not held in a string, so it does not count as a stored value either.
    const auto file = dir.write("settings.json", R"({"ui.theme": 3, "ui.other": {"value": "x"}})");
    SystemDefaultsStore store(file);
    EXPECT_EQ(store.loadData("ui.theme"), std::nullopt);
    EXPECT_EQ(store.loadData("ui.other"), std::nullopt);
    // Writing an unrelated name replaces the file, and the entries the store cannot read have to
    // survive that.
    store.set(true, "ui.launchAtLogin");
    const auto document = nlohmann::json::parse(TempDir::read(file));
    EXPECT_EQ(document.at("ui.theme"), 3);
    EXPECT_EQ(document.at("ui.other"), nlohmann::json({{"value", "x"}}));
}

// A hand-edited file that is no longer a JSON object is reported and never overwritten.
TEST(SystemDefaultsStore, BrokenFileIsReportedAndLeftUntouched)
{
    // A truncated object, two valid JSON documents that are not objects, and an object holding a
    // byte that is not UTF-8. All four must give the same reason text.
    const char *contents[] = {"{\"ui.theme\": \"{\\\"value\\\":\\\"dark\\\"}\",", "[1, 2]",
                              "\"text\"", "{\"a\": \"\xff\"}"};
    for (const char *broken : contents) {
        SCOPED_TRACE(broken);
        TempDir dir;
        const auto file = dir.write("settings.json", broken);
        SystemDefaultsStore store(file);
        const auto isFileFailure = [](const SettingsError &error) {
            return error.kind() == SettingsError::Kind::FileFailed &&
                   error.reason().find("is not a JSON object") != std::string::npos;
        };
        // A broken file raises an error even on a read, unlike a missing file, which simply reads
        // as nothing.
        try {
            (void)store.loadData("ui.theme");
            // ADD_FAILURE does not return, unlike FAIL, so the write, the remove and the remaining
            // contents are still tried.
            ADD_FAILURE() << "read a broken file";
        } catch (const SettingsError &error) {
            EXPECT_TRUE(isFileFailure(error)) << error.what();
        }
        try {
            store.set(std::string("light"), "ui.theme");
            ADD_FAILURE() << "wrote over a broken file";
        } catch (const SettingsError &error) {
            EXPECT_TRUE(isFileFailure(error)) << error.what();
        }
        EXPECT_THROW(store.remove("ui.theme"), SettingsError);
        // After a read, a write and a remove, the file must still hold its original bytes.
        EXPECT_EQ(TempDir::read(file), broken);
    }
}

// Another program may leave anything under the file's name: a pipe is never waited on (every
// settings read would hang), a file far larger than any settings is not read into memory, and
// neither is written over.
TEST(SystemDefaultsStore, PipeOrHugeFileIsReportedWithoutWaitingAndLeftUntouched)
{
    enum class Shape { Pipe, Huge };
    const Shape shapes[] = {Shape::Pipe, Shape::Huge};
    for (const auto shape : shapes) {
        SCOPED_TRACE(shape == Shape::Pipe ? "pipe" : "huge");
        TempDir dir;
        const auto file = dir.file("settings.json");
        if (shape == Shape::Pipe) {
            test::plantPipe(file);
        } else {
            // Just one byte over the limit, so the refusal is tested at its edge.
            test::plantHugeFile(file, SystemDefaultsStore::kMaxFileBytes + 1, "{}");
        }
        SystemDefaultsStore store(file);
        // The reason has to name the file, so that the user can find what blocks the settings.
        const auto isFileFailure = [&](const SettingsError &error) {
            return error.kind() == SettingsError::Kind::FileFailed &&
                   error.reason().find(file.string()) != std::string::npos;
        };
        // Opening a pipe for reading normally blocks until something opens it for writing. Both
        // the read and the write are tried inside this check, since a write needs the present
        // contents too.
        EXPECT_FALSE(test::waitedOnPipe(file, [&] {
            try {
                (void)store.loadData("ui.theme");
                ADD_FAILURE() << "read it";
            } catch (const SettingsError &error) {
                EXPECT_TRUE(isFileFailure(error)) << error.what();
            }
            try {
                store.set(std::string("light"), "ui.theme");
                ADD_FAILURE() << "wrote over it";
            } catch (const SettingsError &error) {
                EXPECT_TRUE(isFileFailure(error)) << error.what();
            }
        }));
        if (shape == Shape::Pipe) {
            // symlink_status() looks at the path itself without following a link. A write that
            // renamed a new file over the pipe would leave a regular file here.
            EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(file)));
        } else {
            EXPECT_EQ(std::filesystem::file_size(file), SystemDefaultsStore::kMaxFileBytes + 1);
        }
    }
}

TEST(SystemDefaultsStore, UnwritableFolderIsAFileFailure)
{
    TempDir dir;
    // A regular file takes the folder's place, so nothing can be created below it. Unlike removed
    // permissions, this also stops a process running as root.
    const auto notAFolder = dir.write("sayvelo", "a file where the folder should be");
    SystemDefaultsStore store(notAFolder / "settings.json");
    try {
        store.set(true, "ui.launchAtLogin");
        FAIL() << "wrote below a file";
    } catch (const SettingsError &error) {
        EXPECT_EQ(error.kind(), SettingsError::Kind::FileFailed);
        EXPECT_THAT(error.reason(), testing::HasSubstr(notAFolder.string()));
    }
    EXPECT_EQ(TempDir::read(notAFolder), "a file where the folder should be");
}

// The writer dies after its temporary file is complete and before the rename: the settings
// file still holds the whole earlier version.
TEST(SystemDefaultsStore, CrashBeforeReplaceLeavesTheEarlierFileWhole)
{
    TempDir dir;
    const auto file = dir.file("settings.json");
    SystemDefaultsStore store(file);
    store.set(std::string("dark"), "ui.theme");
    // The exact bytes before the crash; the file must match them afterwards, not merely parse.
    const auto before = TempDir::read(file);

    // The child is a copy of this process and does the interrupted write, so its death leaves the
    // test itself running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SystemDefaultsStore writer(file);
        // SIGKILL cannot be caught, so no destructor or cleanup code runs in the child and its
        // temporary file stays behind, as after a real crash.
        writer.setBeforeReplaceHookForTesting([] { ::raise(SIGKILL); });
        writer.set(std::string(100000, 'x'), "ui.other");
        ::_exit(0);
    }
    int status = 0;
    // Waiting for the child makes sure it is dead before the file and its leftovers are examined.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the hook were never called, the child would finish its write and leave through _exit(0).
    // That counts as a normal exit and fails here, so the test cannot pass without the crash.
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(TempDir::read(file), before);
    EXPECT_EQ(store.get<std::string>("ui.theme"), "dark");
    // The single leftover shows that the child got as far as creating its temporary file; without
    // it the unchanged settings file would prove little.
    EXPECT_THAT(temporaryFiles(file), testing::SizeIs(1));
    store.set(std::string("light"), "ui.theme");
    // A new object reads the value, so it comes from the file and not from anything the writing
    // object might remember.
    EXPECT_EQ(SystemDefaultsStore(file).get<std::string>("ui.theme"), "light");
    // The next write cleared what the dead writer left behind.
    EXPECT_THAT(temporaryFiles(file), testing::IsEmpty());
}

// Only files of the temporary pattern go; names that merely resemble it stay.
TEST(SystemDefaultsStore, WriteRemovesOnlyLeftoverTemporaryFiles)
{
    TempDir dir;
    const auto file = dir.file("settings.json");
    const auto leftovers = {dir.write("settings.json.a1B2c3", "{\"half\":"),
                            dir.write("settings.json.ZZZZZZ", "{")};
    // Each name misses the pattern in one way: an ending of three, seven or five characters
    // instead of six, a hyphen among the six, or another file's name in front.
    const std::vector<std::string> kept = {"settings.json.bak", "settings.json.a1B2c3d",
                                           "settings.json.a1-2c3", "other.json.a1B2c3",
                                           "settings.json.a1B2c"};
    for (const auto &name : kept) {
        dir.write(name, "keep");
    }
    // "Folder" has six letters, so the name fits the pattern and only the entry's type tells it
    // apart from a leftover.
    std::filesystem::create_directory(dir.file("settings.json.Folder"));

    // A single ordinary write is what triggers the cleanup.
    SystemDefaultsStore(file).set(std::string("dark"), "ui.theme");
    for (const auto &leftover : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(leftover)) << leftover;
    }
    for (const auto &name : kept) {
        EXPECT_EQ(TempDir::read(dir.file(name)), "keep") << name;
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("settings.json.Folder")));
}

// A second writer that comes while the first one's temporary file waits for its rename leaves
// that file alone: the first write lands, and so does the second.
TEST(SystemDefaultsStore, WriteLeavesTheTemporaryFileOfALiveWriterAlone)
{
    TempDir dir;
    const auto file = dir.file("settings.json");
    SystemDefaultsStore first(file);
    std::thread second;
    bool ownFileStayed = true;
    // The hook runs inside first.set(), when the temporary file is written but not yet renamed.
    // That holds the first writer at the very moment when its file could be mistaken for a
    // leftover.
    first.setBeforeReplaceHookForTesting([&] {
        const auto ours = temporaryFiles(file);
        ASSERT_THAT(ours, testing::SizeIs(1));
        // The thread is started here but joined only after first.set() has returned, because the
        // second writer may have to wait until the first is done.
        second = std::thread([&] { SystemDefaultsStore(file).set(std::string("b"), "two"); });
        // The second writer gets this far while we wait; it must not remove our file.
        ownFileStayed = !test::eventually([&] { return !std::filesystem::exists(ours[0]); },
                                          std::chrono::milliseconds(300));
    });
    first.set(std::string("a"), "one");
    second.join();
    // The hook polls for up to 300 ms for the file to vanish; this stays true only if it was there
    // the whole time.
    EXPECT_TRUE(ownFileStayed);
    SystemDefaultsStore reader(file);
    // Finding both names shows that the second write built on the first one's result and not on
    // contents read before the rename.
    EXPECT_EQ(reader.get<std::string>("one"), "a");
    EXPECT_EQ(reader.get<std::string>("two"), "b");
    EXPECT_THAT(temporaryFiles(file), testing::IsEmpty());
}

} // namespace
} // namespace sayvelo
