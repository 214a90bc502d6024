// The version line, the processor read from /proc/cpuinfo, the log viewer and the logging switch.
#include "SettingsTestSupport.hpp"

#include <Deployment/DeploymentSettings.hpp>
#include <Settings/SystemPaneModel.hpp>
#include <SettingsKit/SettingKeys.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(SystemPaneModel, VersionLineFillsOnlyMissingPartsWithADash)
{
    const struct {
        std::optional<std::string> version;
        std::optional<std::string> build;
        const char *line;
    } cases[] = {
        {"1.4.0", "112", "Version 1.4.0 (112)"},
        {std::nullopt, "112", "Version \u2014 (112)"},
        {"1.4.0", std::nullopt, "Version 1.4.0 (\u2014)"},
        {std::nullopt, std::nullopt, "Version \u2014 (\u2014)"},
        {"", "", "Version  ()"},
        {"", std::nullopt, "Version  (\u2014)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SystemPaneModel::versionLine(c.version, c.build), c.line);
    }
}

TEST(SystemPaneModel, VersionLineOfTheBuildPrefersTheDeploymentSettings)
{
    const auto settings = DeploymentSettings::fromJson(
        R"({"CFBundleShortVersionString": "2.0.1", "CFBundleVersion": "77"})");
    EXPECT_EQ(SystemPaneModel::versionLine(settings), "Version 2.0.1 (77)");
}

TEST(SystemPaneModel, HardwareCardNamesTheProcessorThisMachineHas)
{
    const struct {
        const char *cpuinfo;
        const char *title;
        const char *count;
    } cases[] = {
        {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core "
         "Processor\n\nprocessor\t: 1\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\n",
         "AMD Ryzen 7 5800X 8-Core Processor", "(2 logical processors)"},
        {"processor\t: 0\nmodel name\t: Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz\n",
         "Intel(R) Core(TM) i5-8250U CPU @ 1.60GHz", "(1 logical processor)"},
        {"processor\t: 0\nBogoMIPS\t: 108.00\nCPU implementer\t: 0x41\n\nModel\t\t: Raspberry Pi "
         "4 Model B Rev 1.4\n",
         "Raspberry Pi 4 Model B Rev 1.4", "(1 logical processor)"},
        {"", "This computer", nullptr},
    };
    for (const auto &c : cases) {
        const auto summary = SystemPaneModel::hardwareSummary(c.cpuinfo);
        EXPECT_EQ(summary.title, c.title);
        if (c.count) {
            EXPECT_NE(summary.note.find(c.count), std::string::npos) << summary.note;
        }
        EXPECT_NE(summary.note.find("Cloud mode is recommended"), std::string::npos);
    }
    EXPECT_FALSE(SystemPaneModel::currentHardware().title.empty());
}

TEST(SystemPaneModel, LogViewerIsTheFirstInstalledOneByAbsolutePath)
{
    auto installed = [](std::map<std::string, std::string> found) {
        return [found](const std::string &program) -> std::optional<std::string> {
            const auto it = found.find(program);
            return it == found.end() ? std::nullopt : std::optional(it->second);
        };
    };
    EXPECT_EQ(SystemPaneModel::findLogViewer(installed({{"ksystemlog", "/usr/bin/ksystemlog"},
                                                         {"gnome-logs", "/usr/bin/gnome-logs"}})),
              (LogViewerCommand{"/usr/bin/gnome-logs", {}}));
    EXPECT_EQ(SystemPaneModel::findLogViewer(installed({{"ksystemlog", "/usr/bin/ksystemlog"}})),
              (LogViewerCommand{"/usr/bin/ksystemlog", {}}));
    // Nothing installed, or only a program found relative to the working folder: nothing opens.
    EXPECT_EQ(SystemPaneModel::findLogViewer(installed({})), std::nullopt);
    EXPECT_EQ(SystemPaneModel::findLogViewer(installed({{"gnome-logs", "bin/gnome-logs"}})),
              std::nullopt);
}

TEST(SystemPaneModel, VerboseLoggingIsStoredAndShownAgain)
{
    test::SettingsFixture fixture;
    {
        SystemPaneModel model(*fixture.settings, fixture.worker);
        model.load();
        fixture.settle();
        EXPECT_FALSE(model.debugLogging());
        model.setDebugLogging(true);
    }
    SystemPaneModel again(*fixture.settings, fixture.worker);
    again.load();
    fixture.settle();
    EXPECT_TRUE(again.debugLogging());
    EXPECT_TRUE(fixture.reopen()->get(SettingKeys::debugLoggingEnabled()));
}

} // namespace
} // namespace sayvelo
