// Opens the desktop's sound settings, where the microphone is chosen and unmuted.
#pragma once

#include "Permissions/PrivacySettingsOpener.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sayvelo {

class BackgroundProcess;

/// For the microphone, starts the first sound-settings program found on the search path
/// (pavucontrol, else GNOME's or KDE's sound page) with a fixed argument list and without a
/// shell; when none is installed nothing opens. Accessibility and input monitoring have no
/// settings page on an X11 desktop (they are properties of the display), so nothing opens for
/// them. Main thread only; owned by the `PermissionsCoordinator`. The programs it started are
/// stopped when it goes.
class DesktopSoundSettingsOpener final : public PrivacySettingsOpener {
public:
    /// One program and its arguments.
    struct Candidate {
        std::string program;
        std::vector<std::string> arguments;
    };

    /// pavucontrol; gnome-control-center sound; systemsettings kcm_pulseaudio.
    static std::vector<Candidate> defaultCandidates();

    /// `searchPath` is a colon-separated list of folders; empty means $PATH.
    explicit DesktopSoundSettingsOpener(std::string searchPath = {},
                                        std::vector<Candidate> candidates = defaultCandidates());
    ~DesktopSoundSettingsOpener() override;

    void open(PermissionCapability capability) override;

private:
    std::filesystem::path find(const std::string &program) const;

    Logger m_log;
    std::string m_searchPath;
    std::vector<Candidate> m_candidates;
    std::vector<std::unique_ptr<BackgroundProcess>> m_started;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
