// The System pane: the version line, this machine's processor, verbose logging and the log viewer.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <Core/Assert.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class DeploymentSettings;

/// What the hardware card says about the processor.
struct HardwareSummary {
    /// The processor's model name, or "This computer" when none could be read.
    std::string title;
    /// The note under it.
    std::string note;
    friend bool operator==(const HardwareSummary &, const HardwareSummary &) = default;
};

/// A program that shows the system journal, with its fixed arguments.
struct LogViewerCommand {
    std::string program;
    std::vector<std::string> arguments;
    friend bool operator==(const LogViewerCommand &, const LogViewerCommand &) = default;
};

/// The verbose-logging switch (stored only; nothing reads it) and the pane's fixed texts.
/// Main thread only; owned by the pane.
class SystemPaneModel final : public SettingsPaneModel {
public:
    SystemPaneModel(SettingsStore &settings, SettingsWorker &worker);

    bool debugLogging() const { return m_debugLogging; }
    void load();
    void setDebugLogging(bool on);

    /// "Version <short> (<build>)", with "—" for a missing part; a text is shown as it is, even
    /// an empty one.
    static std::string versionLine(const std::optional<std::string> &shortVersion,
                                   const std::optional<std::string> &build);
    /// The version line of the running build.
    static std::string versionLine(const DeploymentSettings &settings);

    /// The processor named by the text of /proc/cpuinfo: its "model name" (x86), else its
    /// "Model" or "Hardware" line (ARM boards), and the number of logical processors.
    static HardwareSummary hardwareSummary(std::string_view cpuinfo);
    /// `hardwareSummary` of this machine's /proc/cpuinfo.
    static HardwareSummary currentHardware();

    /// The journal viewers tried in order: GNOME Logs, then KDE's KSystemLog.
    static std::vector<LogViewerCommand> logViewerCandidates();
    /// The first candidate `locate` finds, its program replaced by the absolute path `locate`
    /// returned (a relative answer counts as not found).
    static std::optional<LogViewerCommand>
    findLogViewer(const std::function<std::optional<std::string>(const std::string &)> &locate);

private:
    bool m_debugLogging = false;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
