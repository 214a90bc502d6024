// Tests of the model store and of downloads from a local stand-in of the model hub.
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>

#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <random>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;
constexpr const char *kVariant = "openai_whisper-base";
constexpr const char *kModelPath = "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin";

std::string sha256Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

std::string modelBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto &byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

std::vector<double> drain(ModelDownload &download)
{
    std::vector<double> values;
    while (const auto value = download.next()) {
        values.push_back(*value);
    }
    return values;
}

class ModelDownloaderTest : public testing::Test {
protected:
    ModelDownloader downloader() const
    {
        return ModelDownloader(std::make_shared<CurlHTTPClient>(), m_hub.baseUrl(),
                               m_documents.path());
    }
    fs::path variantFolder(const std::string &variant = kVariant) const
    {
        return m_documents.path() / "huggingface/models/ggerganov/whisper.cpp" / variant;
    }
    /// Every file name left in the variant folder.
    std::vector<std::string> filesLeft() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(variantFolder(), error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir m_documents;
    test::TestHttpServer m_hub;
};

TEST(ModelDownloaderNames, VariantsMapToWhisperCppModelFiles)
{
    const struct {
        const char *variant;
        std::optional<std::string> file;
    } cases[] = {
        {"openai_whisper-base", "ggml-base.bin"},
        {"openai_whisper-tiny.en", "ggml-tiny.en.bin"},
        {"openai_whisper-large-v3", "ggml-large-v3.bin"},
        {"openai_whisper-large-v3-v20240930", "ggml-large-v3-turbo.bin"},
        {"distil-whisper_distil-large-v3", std::nullopt},
        {"openai_whisper-huge", std::nullopt},
        {"openai_whisper-../../x", std::nullopt},
        {"../openai_whisper-base", std::nullopt},
        {"openai_whisper-base/..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ModelDownloader::modelFileName(c.variant), c.file) << c.variant;
    }
}

TEST(ModelDownloaderNames, HubAddressHonoursHfEndpoint)
{
    ::setenv("HF_ENDPOINT", "http://127.0.0.1:9/mirror", 1);
    EXPECT_EQ(ModelDownloader::defaultHubEndpoint(), "http://127.0.0.1:9/mirror");
    ::unsetenv("HF_ENDPOINT");
    EXPECT_EQ(ModelDownloader::defaultHubEndpoint(), "https://huggingface.co");
}

TEST(ModelDownloaderNames, StoreLiesInTheXdgDocumentsFolder)
{
    test::TempDir home;
    home.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                         "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    const ModelDownloader models(std::make_shared<CurlHTTPClient>());
    EXPECT_EQ(models.modelFile(kVariant), home.path() /
                                              "Papers/huggingface/models/ggerganov/whisper.cpp" /
                                              kVariant / "ggml-base.bin");

    fs::remove(home.file(".config/user-dirs.dirs"));
    EXPECT_EQ(
        ModelDownloader(std::make_shared<CurlHTTPClient>()).modelFile(kVariant)->parent_path(),
        home.path() / "Documents/huggingface/models/ggerganov/whisper.cpp" / kVariant);
}

TEST_F(ModelDownloaderTest, DownloadReportsRisingProgressThenInstalls)
{
    const std::string model = modelBytes(3 * 1024 * 1024);
    m_hub.setHandler([&](const test::RecordedRequest &) {
        test::ScriptedResponse response;
        response.contentType = "application/octet-stream";
        response.headers = {{"ETag", "\"" + sha256Hex(model) + "\""}};
        response.body = model;
        return response;
    });
    auto models = downloader();
    EXPECT_FALSE(models.isInstalled(kVariant));

    const auto values = drain(*models.downloadProgress(kVariant));
    ASSERT_GE(values.size(), 2u);
    EXPECT_EQ(values.back(), 1.0);
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        EXPECT_LT(values[i], 1.0);
        EXPECT_LE(values[i], values[i + 1]);
    }
    EXPECT_TRUE(models.isInstalled(kVariant));
    EXPECT_EQ(test::TempDir::read(*models.modelFile(kVariant)), model);
    EXPECT_EQ(filesLeft(), std::vector<std::string>{"ggml-base.bin"});
    ASSERT_EQ(m_hub.requestCount(), 1u);
    EXPECT_EQ(m_hub.requests()[0].path, kModelPath);
}

// Whatever goes wrong, the stream never ends with 1.0 and nothing counts as installed.
TEST_F(ModelDownloaderTest, FailedDownloadsLeaveNothingInstalled)
{
    const std::string model = modelBytes(256 * 1024);
    const auto withChecksum = [&](std::string sha) {
        test::ScriptedResponse response;
        response.contentType = "application/octet-stream";
        response.headers = {{"ETag", "\"" + sha + "\""}};
        response.body = model;
        return response;
    };
    test::ScriptedResponse wrongChecksum = withChecksum(sha256Hex("something else"));
    test::ScriptedResponse notFound;
    notFound.status = 404;
    notFound.body = "Entry not found";
    test::ScriptedResponse cutShort = withChecksum(sha256Hex(model));
    cutShort.closeEarly = true;
    test::ScriptedResponse empty;
    empty.contentType = "application/octet-stream";

    for (const auto &response : {wrongChecksum, notFound, cutShort, empty}) {
        m_hub.enqueue(response);
        auto models = downloader();
        const auto values = drain(*models.downloadProgress(kVariant));
        EXPECT_TRUE(values.empty() || values.back() < 1.0) << response.status;
        EXPECT_FALSE(models.isInstalled(kVariant)) << response.status;
        EXPECT_TRUE(filesLeft().empty()) << response.status;
    }
}

TEST_F(ModelDownloaderTest, CompleteDownloadWithoutChecksumIsInstalled)
{
    test::ScriptedResponse response;
    response.contentType = "application/octet-stream";
    response.body = modelBytes(64 * 1024);
    m_hub.enqueue(response);
    auto models = downloader();
    EXPECT_EQ(drain(*models.downloadProgress(kVariant)).back(), 1.0);
    EXPECT_TRUE(models.isInstalled(kVariant));
}

TEST_F(ModelDownloaderTest, DroppingTheProgressCancelsTheDownload)
{
    test::ScriptedResponse response;
    response.contentType = "application/octet-stream";
    response.chunks = {modelBytes(64 * 1024)};
    response.stallAfterChunks = true;
    m_hub.enqueue(response);
    auto models = downloader();

    auto download = models.downloadProgress(kVariant);
    ASSERT_TRUE(m_hub.waitForRequests(1));
    download.reset();

    EXPECT_FALSE(models.isInstalled(kVariant));
    EXPECT_TRUE(filesLeft().empty());
}

TEST_F(ModelDownloaderTest, TraversalNamesAreRefused)
{
    test::TempDir outside;
    outside.write("victim/keep.txt", "precious");
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/ggml-base.bin",
                      "installed model");
    auto models = downloader();
    const std::string traversal =
        "../../../../../../" + outside.path().filename().string() + "/victim";
    // "." names the folder of every variant at once.
    for (const std::string &name : {traversal, std::string("a/b"), std::string(".."),
                                    std::string("..hidden.."), std::string(".")}) {
        EXPECT_THROW(models.remove(name), fs::filesystem_error) << name;
        EXPECT_FALSE(models.isInstalled(name));
        EXPECT_FALSE(models.installedSize(name)) << name;
    }
    EXPECT_EQ(test::TempDir::read(outside.file("victim/keep.txt")), "precious");
    EXPECT_TRUE(models.isInstalled(kVariant));

    EXPECT_TRUE(drain(*models.downloadProgress(traversal)).empty());
    EXPECT_EQ(m_hub.requestCount(), 0u);
}

TEST_F(ModelDownloaderTest, SizeCountsVisibleRegularFilesAndRemoveDeletesTheVariant)
{
    auto models = downloader();
    EXPECT_FALSE(models.installedSize(kVariant)) << "no folder";
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/ggml-base.bin",
                      std::string(1000, 'm'));
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/extra/notes",
                      std::string(20, 'n'));
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/.cache",
                      std::string(300, 'c'));
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/.hidden/inside",
                      std::string(400, 'h'));
    fs::create_symlink(variantFolder() / "ggml-base.bin", variantFolder() / "link");

    EXPECT_TRUE(models.isInstalled(kVariant));
    EXPECT_EQ(models.installedSize(kVariant), 1020);

    models.remove(kVariant);
    EXPECT_FALSE(fs::exists(variantFolder()));
    EXPECT_FALSE(models.isInstalled(kVariant));
    EXPECT_NO_THROW(models.remove(kVariant)) << "removing what is not there succeeds";
}

TEST_F(ModelDownloaderTest, FolderWithoutTheModelFileIsNotInstalled)
{
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/ggml-base.bin."
                      "0a1b2c3d.part",
                      "half");
    fs::create_directories(variantFolder("openai_whisper-tiny") / "ggml-tiny.bin");
    const auto models = downloader();
    EXPECT_FALSE(models.isInstalled(kVariant));
    EXPECT_FALSE(models.isInstalled("openai_whisper-tiny")) << "a folder is not the model file";
    EXPECT_FALSE(models.isInstalled("openai_whisper-small"));
}

} // namespace
} // namespace sayvelo
