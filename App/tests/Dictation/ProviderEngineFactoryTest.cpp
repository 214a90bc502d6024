// The engines the application builds for a choice: the on-device engine kept between dictations
// and told where whisper.cpp was set up.
#include "Dictation/DictationEngineFactory.hpp"

#include <Core/SystemClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>
#include <TranscriptionKit/TranscriptionBackend.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <TestSupport/RealClock.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;
using Kind = TranscriptionEngineChoice::Kind;

// Only the whisper-cli path varies, so two calls with the same argument describe the same engine,
// and a different path describes another choice of it.
TranscriptionEngineChoice onDevice(std::string whisperCli = "")
{
    TranscriptionEngineChoice choice;
    choice.kind = Kind::OnDeviceWhisper;
    choice.name = "whisperKit";
    choice.model = "openai_whisper-base";
    choice.binaryPath = std::move(whisperCli);
    return choice;
}

class ProviderEngineFactoryTest : public testing::Test {
protected:
    // Transcribes a tenth of a second of audio (1600 samples at 16 kHz) and returns the reason of
    // the TranscriptionError this throws. A run without an error fails the test and returns an
    // empty string; any other exception type passes through to the test.
    std::string startFailure(const TranscriptionEngineChoice &choice)
    {
        try {
            (void)m_factory.makeTranscriber(choice)->transcribe(
                PCMBuffer(std::vector<float>(1600, 0.1f)), TranscriptionOptions::defaultOptions());
        } catch (const TranscriptionError &error) {
            return error.reason();
        }
        ADD_FAILURE() << "the on-device engine started";
        return {};
    }

    SystemClock m_clock;
    test::TempDir m_documents;
    std::shared_ptr<HTTPClient> m_http = std::make_shared<CurlHTTPClient>(test::realClock());
    // Declared last because it is built from the members above and keeps a raw pointer to m_clock;
    // members end in reverse order, so the factory goes before the clock.
    ProviderEngineFactory m_factory{ProviderEngineFactory::Services{
        .http = m_http,
        .models =
            std::make_shared<ModelDownloader>(m_http, "http://127.0.0.1:1", m_documents.path()),
        .processes = nullptr,
        .chatSession = nullptr,
        .clock = &m_clock,
        .webSockets = {}}};
};

// One engine (and with it one warm server) while the same one is chosen; another choice of it
// replaces it, and choosing another kind of engine lets it go.
TEST_F(ProviderEngineFactoryTest, KeepsTheOnDeviceEngineWhileTheSameIsChosen)
{
    auto first = m_factory.makeTranscriber(onDevice());
    EXPECT_EQ(m_factory.makeTranscriber(onDevice()), first);
    const std::weak_ptr<TranscriptionBackend> kept = first;
    // With the test's own reference dropped, only the factory can still keep the engine alive.
    first.reset();
    EXPECT_FALSE(kept.expired()) << "let go between dictations";

    const auto elsewhere = m_factory.makeTranscriber(onDevice("/opt/whisper.cpp/whisper-cli"));
    // The lock gives null once the old engine is gone, so this then checks that a new engine was
    // really made; the next line checks that the old one was released.
    EXPECT_NE(elsewhere, kept.lock());
    EXPECT_TRUE(kept.expired());

    const std::weak_ptr<TranscriptionBackend> onDeviceEngine = elsewhere;
    TranscriptionEngineChoice cloud;
    cloud.kind = Kind::CloudWhisper;
    cloud.name = "openai";
    cloud.apiKey = "sk";
    cloud.baseURL = "http://127.0.0.1:1";
    cloud.model = "whisper-1";
    EXPECT_NE(m_factory.makeTranscriber(cloud), nullptr);
    EXPECT_FALSE(onDeviceEngine.expired()) << "still in use";
    // The variable still holds the earlier engine, so its address cannot be reused: a different
    // pointer for the same path shows that the factory had let it go when the cloud engine was
    // chosen.
    EXPECT_NE(m_factory.makeTranscriber(onDevice("/opt/whisper.cpp/whisper-cli")), elsewhere);
}

// whisper-server is looked for beside the whisper-cli of the settings, then on PATH; the error
// names only the places that were searched.
TEST_F(ProviderEngineFactoryTest, OnDeviceEngineLooksForTheServerBesideTheConfiguredWhisperCli)
{
    test::TempDir install;
    const auto marker = install.file("ran");
    const auto server =
        install.write("whisper-server", "#!/bin/sh\n: > '" + marker.string() + "'\nexit 3\n");
    fs::permissions(server, fs::perms::owner_exec, fs::perm_options::add);
    test::TempDir empty;
    // An empty directory as PATH hides any whisper-server installed on the machine. The script
    // still works, as it names /bin/sh in full and uses only shell built-ins.
    const test::ScopedEnv path("PATH", empty.path().c_str());
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/ggml-base.bin",
                      "model");

    EXPECT_EQ(startFailure(onDevice()),
              "whisper.cpp initialization failed: whisper-server was not found on PATH; install "
              "whisper.cpp (its whisper-server program) to transcribe on this computer");
    // No whisper-cli exists at this path; its directory alone decides where the search looks.
    EXPECT_EQ(startFailure(onDevice(empty.file("whisper-cli").string())),
              "whisper.cpp initialization failed: whisper-server was not found beside the "
              "configured whisper-cli or on PATH; install whisper.cpp (its whisper-server "
              "program) to transcribe on this computer");
    EXPECT_NE(startFailure(onDevice(install.file("whisper-cli").string())).find("exited"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(marker)) << "the server beside whisper-cli did not run";
}

} // namespace
} // namespace sayvelo
