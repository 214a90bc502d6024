// The XDG base folders.
#include <Core/XdgPaths.hpp>

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <string>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

using test::ScopedEnv;

// Checks how the base folders and the documents folder are found from the environment. Each test
// first points HOME at a known place, so the fallbacks do not depend on the machine. The second
// test also writes a user-dirs.dirs file into a temporary home and looks the folder up anew after
// each change.
TEST(XdgPaths, BaseFoldersFollowTheVariablesAndIgnoreRelativeOnes)
{
    struct Case {
        const char *variable;
        std::optional<fs::path> (*lookUp)();
        const char *fallback;
    };
    const Case cases[] = {{"XDG_DATA_HOME", XdgPaths::dataHome, "/home/u/.local/share"},
                          {"XDG_CONFIG_HOME", XdgPaths::configHome, "/home/u/.config"},
                          {"XDG_CACHE_HOME", XdgPaths::cacheHome, "/home/u/.cache"},
                          {"XDG_STATE_HOME", XdgPaths::stateHome, "/home/u/.local/state"}};
    ScopedEnv home("HOME", "/home/u");
    EXPECT_EQ(XdgPaths::homeFolder(), fs::path("/home/u"));
    for (const auto &c : cases) {
        {
            // The inner blocks end one override before the next begins, so the values do not nest.
            ScopedEnv set(c.variable, "/xdg/here");
            EXPECT_EQ(c.lookUp(), fs::path("/xdg/here")) << c.variable;
        }
        {
            ScopedEnv relative(c.variable, "relative/dir");
            EXPECT_EQ(c.lookUp(), fs::path(c.fallback)) << c.variable;
        }
        ScopedEnv unset(c.variable, nullptr);
        EXPECT_EQ(c.lookUp(), fs::path(c.fallback)) << c.variable;
    }
}

TEST(XdgPaths, DocumentsFolderComesFromUserDirsOrDefaults)
{
    test::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    // Without this variable the configuration folder falls back to .config under HOME, which is
    // where the cases below write their file.
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(XdgPaths::documentsFolder(), dir.path() / "Documents");

    struct Case {
        std::string line;
        fs::path expected;
    };
    // $HOME is expanded and an absolute path is taken as it is; a relative path or a commented
    // line gives the default.
    const Case cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", dir.path() / "Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"relative\"", dir.path() / "Documents"},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"", dir.path() / "Documents"},
    };
    for (const auto &c : cases) {
        // The music entry comes first, so the lookup must pass over other keys to reach the line
        // under test.
        dir.write(".config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n" + c.line + "\n");
        EXPECT_EQ(XdgPaths::documentsFolder(), c.expected) << c.line;
    }

    // Another program's pipe under the name is never waited on; it counts as no file.
    const auto dirs = dir.file(".config/user-dirs.dirs");
    // The regular file from the last case must go before a pipe can take its name.
    fs::remove(dirs);
    test::plantPipe(dirs);
    // Starts empty, so the final comparison also fails if the lookup never stored a result.
    std::optional<fs::path> found;
    EXPECT_FALSE(test::waitedOnPipe(dirs, [&] { found = XdgPaths::documentsFolder(); }));
    EXPECT_EQ(found, dir.path() / "Documents");
}

} // namespace
} // namespace sayvelo
