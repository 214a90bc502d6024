// A private home for one application object built by a test.
#pragma once

#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <filesystem>

namespace sayvelo::test {

/// Private XDG data, configuration and runtime folders for the application objects a test
/// builds, the product cloud pointed at a closed local port (never the real one), and a
/// returning user's settings: the first-run wizard would otherwise sit over the main window.
/// Build it before the application object. Main thread only; owned by the test.
class ApplicationFolders {
public:
    ApplicationFolders();

    /// The folder holding "data", "config" and "run".
    const TempDir &folders() const { return m_folders; }
    /// `XDG_RUNTIME_DIR`, private to this user.
    std::filesystem::path runtime() const { return m_folders.path() / "run"; }
    /// The application's settings file.
    std::filesystem::path settingsFile() const
    {
        return m_folders.path() / "config" / "sayvelo" / "settings.json";
    }

private:
    TempDir m_folders;
    ScopedEnv m_data;
    ScopedEnv m_config;
    ScopedEnv m_run;
    ScopedEnv m_cloud;
};

} // namespace sayvelo::test
