// The absent state of every part the window layer or a later area provides.
#include "App/AppPlatform.hpp"

#include <Core/Log.hpp>
#include <TextInjectionKit/InMemoryPasteboard.hpp>

namespace sayvelo {
namespace {

/// No update feed is built in: a check only says so.
class NoUpdates final : public AppUpdates {
public:
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override { m_log->info("update check requested: updates are disabled"); }

private:
    Logger m_log = Log::make("UpdaterController");
};

} // namespace

AppPlatform::~AppPlatform() = default;

std::unique_ptr<Pasteboard> AppPlatform::makePasteboard()
{
    return std::make_unique<InMemoryPasteboard>();
}

std::unique_ptr<AppSurface> AppPlatform::makeFloatingPanel()
{
    return nullptr;
}

std::optional<AccountBackend> AppPlatform::buildAccountBackend(Database &)
{
    return std::nullopt;
}

std::unique_ptr<AppUpdates> AppPlatform::makeUpdater()
{
    return std::make_unique<NoUpdates>();
}

std::unique_ptr<TranscriptionPreviewPresenter> AppPlatform::makeTranscriptionPreview()
{
    return nullptr;
}

std::unique_ptr<AppSurface> AppPlatform::makeMeetingNotifier()
{
    return nullptr;
}

std::unique_ptr<AppSurface> AppPlatform::makeUpdateNotifier()
{
    return nullptr;
}

std::unique_ptr<CloudAccount> AppPlatform::makeCloud(SettingsStore &)
{
    return std::make_unique<UnconnectedCloudAccount>();
}

void AppPlatform::startCrashReporting() {}

void AppPlatform::presentAlert(const AppAlert &) {}

void AppPlatform::activateApplication() {}

} // namespace sayvelo
