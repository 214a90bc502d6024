// Which settings program a refused permission starts, with which arguments.
#include <Permissions/DesktopSoundSettingsOpener.hpp>

#include <TestSupport/TempDir.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace sayvelo {
namespace {

/// Installs stand-ins for settings programs that write their arguments to "opened".
class SettingsPrograms {
public:
    // Writes a shell script under the program's name that appends that name and its arguments to
    // "opened". Each launch adds its own line, so a second or unwanted launch shows up instead of
    // overwriting the first.
    void install(const std::string &program)
    {
        // "$*" stands after a space, so a launch without arguments still leaves one before the
        // newline: "pavucontrol \n".
        const auto path = dir.write(program, "#!/bin/sh\necho \"" + program + " $*\" >> \"" +
                                                 dir.file("opened").string() + "\"\n");
        // The script needs its execute bit to be started as a program.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    std::string opened() const
    {
        // The file does not exist before the first launch, and that state reads as an empty
        // string.
        const auto file = dir.file("opened");
        return std::filesystem::exists(file) ? test::TempDir::read(file) : std::string();
    }
    test::TempDir dir;
};

TEST(DesktopSoundSettingsOpener, TheMicrophoneOpensTheFirstInstalledSoundSettings)
{
    // The second case installs two programs and expects only the preferred one, with the argument
    // that program takes for its sound page.
    const struct {
        std::vector<std::string> installed;
        std::string expected;
    } cases[] = {
        {{"pavucontrol", "gnome-control-center"}, "pavucontrol \n"},
        {{"gnome-control-center", "systemsettings"}, "gnome-control-center sound\n"},
        {{"systemsettings"}, "systemsettings kcm_pulseaudio\n"},
    };
    for (const auto &c : cases) {
        SettingsPrograms programs;
        for (const auto &program : c.installed) {
            programs.install(program);
        }
        // The missing folder comes first, so the lookup must carry on to the next entry of the
        // search path.
        DesktopSoundSettingsOpener opener("/nonexistent:" + programs.dir.path().string());
        opener.open(PermissionCapability::Microphone);
        // The script runs in a process of its own, so its output is polled for.
        EXPECT_TRUE(test::eventually([&] { return programs.opened() == c.expected; }))
            << c.expected << " got " << programs.opened();
    }
}

TEST(DesktopSoundSettingsOpener, NothingOpensForTheDisplayPermissionsOrWithoutAProgram)
{
    SettingsPrograms programs;
    programs.install("pavucontrol");
    DesktopSoundSettingsOpener opener(programs.dir.path().string());
    opener.open(PermissionCapability::Accessibility);
    opener.open(PermissionCapability::InputMonitoring);

    SettingsPrograms none;
    DesktopSoundSettingsOpener withoutPrograms(none.dir.path().string());
    withoutPrograms.open(PermissionCapability::Microphone);

    // A relative folder on the search path is never searched.
    const auto workingFolder = std::filesystem::current_path();
    // From inside this folder "." would lead to the installed pavucontrol, so the case fails if
    // relative entries are searched. The old working folder is put back afterwards because it
    // belongs to the whole process.
    std::filesystem::current_path(programs.dir.path());
    DesktopSoundSettingsOpener relative(".:relative");
    relative.open(PermissionCapability::Microphone);
    std::filesystem::current_path(workingFolder);

    // The one launch that must happen, started last, shows that none of the others did.
    DesktopSoundSettingsOpener control(programs.dir.path().string());
    control.open(PermissionCapability::Microphone);
    ASSERT_TRUE(test::eventually([&] { return !programs.opened().empty(); }));
    // Exactly one line: a launch by an earlier opener on this folder would have appended another.
    EXPECT_EQ(programs.opened(), "pavucontrol \n");
    EXPECT_TRUE(none.opened().empty());
}

} // namespace
} // namespace sayvelo
