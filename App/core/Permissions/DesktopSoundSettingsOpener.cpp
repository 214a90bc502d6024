// Starting the desktop's sound settings program.
#include "Permissions/DesktopSoundSettingsOpener.hpp"

#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

namespace sayvelo {

// Picks a sound settings program for the microphone and starts it as a background process. The
// constructor settles the search path once; each open then walks the candidates in order, looks
// them up with find and stops at the first that is found and starts. Launched processes stay in
// m_started until a later microphone request finds them ended or the opener is destroyed. Other
// capabilities are only logged.
std::vector<DesktopSoundSettingsOpener::Candidate> DesktopSoundSettingsOpener::defaultCandidates()
{
    return {{"pavucontrol", {}},
            {"gnome-control-center", {"sound"}},
            {"systemsettings", {"kcm_pulseaudio"}}};
}

DesktopSoundSettingsOpener::DesktopSoundSettingsOpener(std::string searchPath,
                                                       std::vector<Candidate> candidates)
    : m_log(Log::make("PermissionsCoordinator")), m_searchPath(std::move(searchPath)),
      m_candidates(std::move(candidates))
{
    // PATH is read once, here, so later changes to it go unnoticed. getenv returns null for an
    // unset variable, and a std::string must not be built from null.
    if (m_searchPath.empty()) {
        const char *path = std::getenv("PATH");
        m_searchPath = path ? path : "";
    }
}

// Defined here because destroying the unique_ptrs in m_started needs the full BackgroundProcess
// type, which the header only declares.
DesktopSoundSettingsOpener::~DesktopSoundSettingsOpener() = default;

// With /opt/bin:bin:/usr/bin and pavucontrol, this tries /opt/bin/pavucontrol, skips the relative
// bin, then tries /usr/bin/pavucontrol. The first executable wins; an empty path means none was
// found.
std::filesystem::path DesktopSoundSettingsOpener::find(const std::string &program) const
{
    std::istringstream folders(m_searchPath);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        // An empty entry would mean the working folder: never run programs from there.
        if (folder.empty() || folder.front() != '/') {
            continue;
        }
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return {};
}

void DesktopSoundSettingsOpener::open(PermissionCapability capability)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (capability != PermissionCapability::Microphone) {
        m_log->info("settings page unavailable capability={}",
                    capability == PermissionCapability::Accessibility ? "accessibility"
                                                                      : "inputMonitoring");
        return;
    }
    // Settings windows the user closed have ended; forget them.
    std::erase_if(m_started, [](const auto &process) { return !process->isRunning(); });
    for (const Candidate &candidate : m_candidates) {
        const auto path = find(candidate.program);
        if (path.empty()) {
            continue;
        }
        try {
            m_started.push_back(BackgroundProcess::launch(path, candidate.arguments));
            m_log->info("sound settings opened program={}", candidate.program);
            return;
        } catch (const ProcessError &error) {
            // A program that is found but fails to start does not end the search: the loop goes on
            // to the next candidate.
            m_log->warn("sound settings failed program={} error={}", candidate.program,
                        error.what());
        }
    }
    m_log->info("sound settings unavailable: no settings program installed");
}

} // namespace sayvelo
