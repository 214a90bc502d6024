// Looking a program up on a search path the way a shell would, but never in the current folder.
#include <ProcessHostKit/ExecutableFile.hpp>

#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <filesystem>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

void makeProgram(const test::TempDir &root, const std::string &name,
                 fs::perms permissions = fs::perms::owner_all)
{
    fs::create_directories(root.file(name).parent_path());
    fs::permissions(root.write(name, "#!/bin/sh\n"), permissions);
}

// The current folder holds a "tool" of its own, as does a folder below it; only absolute
// folders of the search path are looked in.
TEST(ExecutableFile, SearchPathSkipsEveryFolderRelativeToTheCurrentOne)
{
    test::TempDir root;
    makeProgram(root, "work/tool");
    makeProgram(root, "work/bin/tool");
    makeProgram(root, "installed/tool");
    makeProgram(root, "unreadable/tool", fs::perms::owner_read);
    fs::create_directories(root.file("folder/tool"));
    const auto installed = root.file("installed").string();
    const auto workingFolder = fs::current_path();
    fs::current_path(root.file("work"));

    const struct {
        std::string searchPath;
        std::optional<fs::path> found;
    } cases[] = {
        {"", std::nullopt},
        {":", std::nullopt},
        {".", std::nullopt},
        {"bin", std::nullopt},
        {"./bin:", std::nullopt},
        {":" + installed, root.file("installed/tool")},
        {".:bin:" + installed, root.file("installed/tool")},
        {root.file("unreadable").string() + ":" + root.file("folder").string() + ":" + installed,
         root.file("installed/tool")},
        {root.file("work/bin").string() + ":" + installed, root.file("work/bin/tool")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(findExecutableOnPath("tool", c.searchPath), c.found)
            << '"' << c.searchPath << '"';
    }
    fs::current_path(workingFolder);
}

} // namespace
} // namespace sayvelo
