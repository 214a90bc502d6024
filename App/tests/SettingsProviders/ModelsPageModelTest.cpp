// The Models page against a local model hub: progress, installed size, failures, the active
// model and removal, over a real settings file and a real model folder.
#include "ProvidersTestSupport.hpp"

#include <Settings/ModelsPageModel.hpp>
#include <SettingsKit/SettingKeys.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/RealClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>

#include <Core/ManualClock.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace sayvelo {
namespace {

class ModelsPageModelTest : public testing::Test {
protected:
    ModelsPageModelTest()
    {
        hub.setHandler([this](const test::RecordedRequest &) {
            test::ScriptedResponse response;
            if (silent) {
                response.stall = true;
                return response;
            }
            if (failing) {
                response.status = 500;
                response.body = R"({"error":"internal"})";
                return response;
            }
            response.contentType = "application/octet-stream";
            response.body = modelBytes;
            return response;
        });
        model.setOnChanged([this] {
            const auto row = model.row(kTiny);
            if (row.phase == ModelRowState::Phase::Downloading) {
                progressSeen.push_back(modelProgressText(row.progress));
            }
        });
    }

    /// Runs the page's replies until the download of `id` has ended.
    void awaitDownload(const std::string &id)
    {
        ASSERT_TRUE(fixture.queue.runUntil(
            [&] { return model.row(id).phase != ModelRowState::Phase::Downloading; }));
        fixture.settle();
    }

    static constexpr const char *kTiny = "openai_whisper-tiny";
    // A whisper.cpp model as far as the downloader checks: the ggml magic, then bytes.
    std::string modelBytes = "lmgg" + std::string(250000, '\x2a');
    bool failing = false;
    // The hub accepts the download and then sends nothing until it stops.
    std::atomic<bool> silent = false;
    test::TempDir documents;
    test::TestHttpServer hub;
    test::ProvidersFixture fixture;
    ModelDownloader downloader{std::make_shared<CurlHTTPClient>(test::realClock()), hub.baseUrl(),
                               documents.path()};
    ModelsPageModel model{*fixture.settings, fixture.worker, downloader};
    std::vector<std::string> progressSeen;
};

TEST_F(ModelsPageModelTest, BeforeTheFirstRefreshEveryRowIsIdleAndBaseIsActive)
{
    for (const auto &card : modelCatalogue()) {
        EXPECT_EQ(model.row(card.id), ModelRowState{});
    }
    EXPECT_EQ(model.activeModel(), "openai_whisper-base");
    EXPECT_EQ(modelProgressText(0.426), "43%");
    EXPECT_EQ(modelProgressText(1.0), "100%");
    const struct {
        std::optional<std::int64_t> bytes;
        std::optional<std::string> text;
    } sizes[] = {{std::nullopt, std::nullopt}, {0, std::nullopt}, {145000000, "145 MB"},
                 {1600000000, "1.6 GB"}, {260000, "0.3 MB"}};
    for (const auto &c : sizes) {
        EXPECT_EQ(modelSizeText(c.bytes), c.text);
    }
}

// A finished download shows 100 %, its size on disk, and becomes active while the stored
// model names nothing in the catalogue.
TEST_F(ModelsPageModelTest, DownloadRunsToInstalledAndBecomesActiveOnlyOverAnUnknownModel)
{
    fixture.settings->set(SettingKeys::whisperModel(), std::string("my-custom-model"));
    model.refresh();
    fixture.settle();
    EXPECT_EQ(model.activeModel(), "my-custom-model");

    model.startDownload(kTiny);
    EXPECT_EQ(model.row(kTiny).phase, ModelRowState::Phase::Downloading);
    awaitDownload(kTiny);
    ASSERT_FALSE(progressSeen.empty());
    EXPECT_EQ(progressSeen.front(), "0%");
    EXPECT_EQ(progressSeen.back(), "100%");
    const auto row = model.row(kTiny);
    EXPECT_EQ(row.phase, ModelRowState::Phase::Installed);
    EXPECT_EQ(row.sizeBytes, static_cast<std::int64_t>(modelBytes.size()));
    EXPECT_EQ(model.activeModel(), kTiny);
    EXPECT_EQ(fixture.settings->get(SettingKeys::whisperModel()), kTiny);

    // With a catalogue model active (installed or not), a finished download leaves it alone.
    fixture.settings->set(SettingKeys::whisperModel(), std::string("openai_whisper-small"));
    model.refresh();
    fixture.settle();
    model.remove(kTiny);
    fixture.settle();
    model.startDownload(kTiny);
    awaitDownload(kTiny);
    EXPECT_EQ(model.row(kTiny).phase, ModelRowState::Phase::Installed);
    EXPECT_EQ(model.activeModel(), "openai_whisper-small");
    EXPECT_EQ(fixture.settings->get(SettingKeys::whisperModel()), "openai_whisper-small");
}

TEST_F(ModelsPageModelTest, AServerErrorReturnsTheRowToIdleWithTheReason)
{
    failing = true;
    model.startDownload(kTiny);
    awaitDownload(kTiny);
    const auto row = model.row(kTiny);
    EXPECT_EQ(row.phase, ModelRowState::Phase::Idle);
    ASSERT_TRUE(row.failure);
    EXPECT_FALSE(row.failure->empty());
    EXPECT_FALSE(downloader.isInstalled(kTiny));
    EXPECT_EQ(model.activeModel(), "openai_whisper-base");
}

TEST_F(ModelsPageModelTest, UseAndRemoveAndRemovingTheActiveModelClearsTheChoice)
{
    model.startDownload(kTiny);
    awaitDownload(kTiny);
    // Base is a catalogue model: the download did not take its place.
    EXPECT_EQ(model.activeModel(), "openai_whisper-base");
    model.makeActive(kTiny);
    fixture.settle();
    EXPECT_EQ(model.activeModel(), kTiny);
    EXPECT_EQ(fixture.settings->get(SettingKeys::whisperModel()), kTiny);

    model.remove(kTiny);
    fixture.settle();
    EXPECT_EQ(model.row(kTiny).phase, ModelRowState::Phase::Idle);
    EXPECT_FALSE(downloader.isInstalled(kTiny));
    EXPECT_FALSE(std::filesystem::exists(*downloader.modelFile(kTiny)));
    EXPECT_EQ(model.activeModel(), "");
    EXPECT_EQ(fixture.settings->get(SettingKeys::whisperModel()), "");
    EXPECT_FALSE(model.message());

    // A fresh page over the same disk and settings agrees.
    ModelsPageModel again(*fixture.settings, fixture.worker, downloader);
    again.refresh();
    fixture.settle();
    EXPECT_EQ(again.row(kTiny).phase, ModelRowState::Phase::Idle);
    EXPECT_EQ(again.activeModel(), "");
}

// Leaving the page while the hub holds a download it accepted without sending anything: the
// page goes away at once, taking the download with it. The download's clock never moves, so no
// time-out can end the transfer instead.
TEST_F(ModelsPageModelTest, LeavingThePageDuringASilentDownloadIsImmediate)
{
    silent = true;
    ManualClock stillClock;
    ModelDownloader held{std::make_shared<CurlHTTPClient>(stillClock), hub.baseUrl(),
                         documents.path()};
    auto page = std::make_unique<ModelsPageModel>(*fixture.settings, fixture.worker, held);
    page->startDownload(kTiny);
    ASSERT_TRUE(hub.waitForRequests(1));

    std::atomic<bool> left = false;
    std::atomic<bool> hubReleased = false;
    // A page that waited for the hub would wait for ever; the hub is let go then, so the test
    // fails instead of hanging.
    std::jthread watchdog([&] {
        if (!test::eventually([&] { return left.load(); })) {
            hubReleased = true;
            hub.stop();
        }
    });
    page.reset();
    left = true;
    watchdog.join();
    EXPECT_FALSE(hubReleased) << "leaving waited for the hub";
    EXPECT_FALSE(held.isInstalled(kTiny));
    const auto folder = held.modelFile(kTiny)->parent_path();
    EXPECT_TRUE(!std::filesystem::exists(folder) || std::filesystem::is_empty(folder))
        << "the unfinished download left a file behind";
}

// A settings write that fails leaves the old active model shown, with the reason.
TEST_F(ModelsPageModelTest, AFailedActivationIsReportedAndNotShownAsActive)
{
    model.startDownload(kTiny);
    awaitDownload(kTiny);
    model.refresh();
    fixture.settle();
    // A folder where the settings file belongs: every write of it fails.
    const auto settingsFile = fixture.folder.file("settings.json");
    std::filesystem::remove(settingsFile);
    std::filesystem::create_directory(settingsFile);
    model.makeActive(kTiny);
    fixture.settle();
    ASSERT_TRUE(model.message());
    EXPECT_NE(model.message()->find("Could not make openai_whisper-tiny active"),
              std::string::npos);
    EXPECT_EQ(model.activeModel(), "openai_whisper-base");
}

} // namespace
} // namespace sayvelo
