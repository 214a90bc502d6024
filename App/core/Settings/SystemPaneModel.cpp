// The System pane's setting and texts.
#include "Settings/SystemPaneModel.hpp"

#include "Support/AppVersion.hpp"

#include <SettingsKit/SettingKeys.hpp>

#include <fstream>
#include <sstream>

namespace sayvelo {

namespace {

// Backs the System pane: one stored switch for debug logging, and static helpers that word the
// version line, describe the processor and pick a log viewer. The switch is read by load() and
// written by setDebugLogging(). The helpers use no pane state; their parsing and searching take
// the text or the lookup as an argument, so currentHardware() only has to read the file and pass
// it on. The dash below stands in for a missing version part.
constexpr std::string_view kPlaceholder = "\u2014";

// Strips spaces, tabs and carriage returns from both ends; blank text gives an empty view. For "
// AMD " first is 1 and last is 3, so 3 characters are kept. The result points into the argument
// and must not outlive it.
std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

SystemPaneModel::SystemPaneModel(SettingsStore &settings, SettingsWorker &worker)
    : SettingsPaneModel(settings, worker)
{
}

void SystemPaneModel::load()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    loadFromStore(
        [](const SettingsStore &settings) {
            return settings.get(SettingKeys::debugLoggingEnabled());
        },
        [this](bool on) {
            m_debugLogging = on;
            notifyChanged();
        });
}

void SystemPaneModel::setDebugLogging(bool on)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    change(m_debugLogging, SettingKeys::debugLoggingEnabled(), on);
}

std::string SystemPaneModel::versionLine(const std::optional<std::string> &shortVersion,
                                         const std::optional<std::string> &build)
{
    auto part = [](const std::optional<std::string> &value) {
        return value ? *value : std::string(kPlaceholder);
    };
    return "Version " + part(shortVersion) + " (" + part(build) + ")";
}

std::string SystemPaneModel::versionLine(const DeploymentSettings &settings)
{
    return versionLine(runningShortVersion(settings), runningBuildVersion(settings));
}

HardwareSummary SystemPaneModel::hardwareSummary(std::string_view cpuinfo)
{
    std::string modelName;
    std::string boardName;
    int processors = 0;
    std::istringstream lines{std::string(cpuinfo)};
    std::string line;
    while (std::getline(lines, line)) {
        // Splits at the first colon, so a value may contain more of them. Lines without one, such
        // as the blank lines between processor blocks, are skipped.
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        const auto field = trim(std::string_view(line).substr(0, colon));
        const auto value = trim(std::string_view(line).substr(colon + 1));
        // One such line appears per logical processor. The match is exact, so a line headed
        // "Processor" is not counted.
        if (field == "processor") {
            ++processors;
        } else if (field == "model name" && modelName.empty()) {
            // The name repeats for each processor; the first one that is not empty is kept.
            // Assigning copies it, because `value` points into `line`, which the next read
            // overwrites.
            modelName = value;
        } else if ((field == "Model" || field == "Hardware") && boardName.empty()) {
            // Case matters here too: x86 has a numeric "model" line, which must not be taken for a
            // board name.
            boardName = value;
        }
    }
    HardwareSummary summary;
    summary.title = !modelName.empty()   ? modelName
                    : !boardName.empty() ? boardName
                                         : std::string("This computer");
    summary.note = "Local transcription runs on the CPU";
    // With no count the brackets are left out; with 8 the note reads "Local transcription runs on
    // the CPU (8 logical processors)."
    if (processors > 0) {
        summary.note += " (" + std::to_string(processors) +
                        (processors == 1 ? " logical processor)" : " logical processors)");
    }
    summary.note += ". Cloud mode is recommended for speed.";
    return summary;
}

HardwareSummary SystemPaneModel::currentHardware()
{
    std::ifstream file("/proc/cpuinfo");
    std::ostringstream text;
    // If the file cannot be opened the text stays empty, and the summary falls back to "This
    // computer" without a count.
    text << file.rdbuf();
    return hardwareSummary(text.str());
}

std::vector<LogViewerCommand> SystemPaneModel::logViewerCandidates()
{
    return {{"gnome-logs", {}}, {"ksystemlog", {}}};
}

std::optional<LogViewerCommand> SystemPaneModel::findLogViewer(
    const std::function<std::optional<std::string>(const std::string &)> &locate)
{
    for (LogViewerCommand candidate : logViewerCandidates()) {
        // A missing, empty or relative answer moves the search on to the next candidate.
        if (auto path = locate(candidate.program); path && !path->empty() && path->front() == '/') {
            candidate.program = *path;
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace sayvelo
