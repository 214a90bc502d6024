// Tests of the model store and of downloads from a local stand-in of the model hub.
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>

#include <TestSupport/RawReplyServer.hpp>
#include <TestSupport/RealClock.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/ThreadLimit.hpp>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <csignal>
#include <cstdlib>
#include <random>

#include <sys/resource.h>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;
constexpr const char *kVariant = "openai_whisper-base";
constexpr const char *kModelPath = "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin";

// Returns the digest as 64 lowercase hex digits, the form the tests put into the hub's ETag
// headers. EVP_Digest sets `length` to the 32 bytes that SHA-256 fills, which is less than the
// buffer holds.
std::string sha256Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char kDigits[] = "0123456789abcdef";
        // The high half comes first: a byte 0x3f gives '3' and then 'f'. The digest is unsigned,
        // so the shift stays within 0 to 15 and the index within the table.
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

// A whisper.cpp model file as far as a download can tell: the ggml magic, then bytes.
std::string ggmlModel(std::size_t size)
{
    // The fixed seed gives the same bytes for the same size on every run, so a failure can be
    // repeated.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto &byte : bytes) {
        byte = static_cast<char>(random());
    }
    // The magic number is stored in little-endian order, hence the reversed letters. It overwrites
    // the first four bytes instead of being put in front, so the result keeps the requested size
    // as long as that is at least 4.
    bytes.replace(0, 4, "lmgg");
    return bytes;
}

// Collects progress until next() has no more to give, which marks the end of the download, failed
// or not. The tests that check failure() drain first, so they read a settled result.
std::vector<double> drain(ModelDownload &download)
{
    std::vector<double> values;
    while (const auto value = download.next()) {
        values.push_back(*value);
    }
    return values;
}

// Gives each test an empty documents folder and a hub of its own, so neither files nor recorded
// requests carry over from one test to the next.
class ModelDownloaderTest : public testing::Test {
protected:
    // Each call makes a new downloader over the same folder and hub. Whatever one of them
    // installed is therefore visible to the next within a test, and loops have to clean up between
    // cases.
    ModelDownloader downloader() const
    {
        return ModelDownloader(std::make_shared<CurlHTTPClient>(test::realClock()), m_hub.baseUrl(),
                               m_documents.path());
    }
    // Repeats the store's folder layout by hand instead of asking the downloader, so a change of
    // layout shows up as a failure.
    fs::path variantFolder(const std::string &variant = kVariant) const
    {
        return m_documents.path() / "huggingface/models/ggerganov/whisper.cpp" / variant;
    }
    /// Every file name left in the variant folder.
    std::vector<std::string> filesLeft() const
    {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code, a missing folder gives an empty range instead of an exception. No
        // folder and an empty folder thus both count as nothing left. Hidden files are listed too.
        for (const auto &entry : fs::directory_iterator(variantFolder(), error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir m_documents;
    test::TestHttpServer m_hub;
};

// The mapping is more than cutting off a prefix: the variant ending in v20240930 becomes the turbo
// file. Names without a known file give std::nullopt, and so do names that carry path parts, so
// they cannot become part of an address or a folder.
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

// The variable is read on each call, because the second call already sees it gone. A path in the
// address, here /mirror, is kept.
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
    // The entry wanted comes after a comment line and another folder's entry, and its value holds
    // $HOME, which has to be expanded. With XDG_CONFIG_HOME unset, the file is looked up under
    // .config in the home folder.
    home.write(".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                         "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                         "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    // Built without a hub address or folder, so both take their defaults.
    const ModelDownloader models(std::make_shared<CurlHTTPClient>(test::realClock()));
    EXPECT_EQ(models.modelFile(kVariant), home.path() /
                                              "Papers/huggingface/models/ggerganov/whisper.cpp" /
                                              kVariant / "ggml-base.bin");

    // Without the settings file the store falls back to Documents in the home folder. A new
    // downloader is made for this check, so it does not matter when one looks its folder up.
    fs::remove(home.file(".config/user-dirs.dirs"));
    EXPECT_EQ(
        ModelDownloader(std::make_shared<CurlHTTPClient>(test::realClock())).modelFile(kVariant)->parent_path(),
        home.path() / "Documents/huggingface/models/ggerganov/whisper.cpp" / kVariant);
}

// The hub answers the model's address with a redirect to its file host that names the file's
// length and SHA-256; the file host's own ETag is no SHA-256.
TEST_F(ModelDownloaderTest, InstallsOnlyTheFileTheHubsRedirectPromises)
{
    const std::string model = ggmlModel(3 * 1024 * 1024);
    std::string tampered = model;
    // Flipping one bit in the middle leaves the length and the magic intact, so only the checksum
    // can tell this file from the promised one.
    tampered[tampered.size() / 2] ^= 0x01;
    // The reply names no length, so in HTTP the closing of the connection ends the body and the
    // half file looks complete. Only the size promised by the redirect shows that 1.5 of 3 MiB are
    // missing, which is why the case expects a network failure.
    test::RawReplyServer cutShort("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                  "Connection: close\r\n\r\n" +
                                  model.substr(0, model.size() / 2));
    const struct {
        const char *name;
        std::string served;
        std::optional<std::string> elsewhere; // a file host that answers on its own
        std::optional<std::string> failure;
    } cases[] = {
        {"the promised file", model, std::nullopt, std::nullopt},
        {"one byte changed", tampered, std::nullopt, "checksum mismatch"},
        {"longer than promised", model + "extra", std::nullopt, "checksum mismatch"},
        {"connection closed early, no length", "", cutShort.url("/blob"), "network"},
    };
    for (const auto &c : cases) {
        // Plays both roles: the model's path gets the redirect and any other path gets the file.
        // The handler refers to the current case, so each round sets a new one before it
        // downloads.
        m_hub.setHandler([&](const test::RecordedRequest &request) {
            test::ScriptedResponse response;
            if (request.path == kModelPath) {
                response.status = 302;
                response.contentType = "text/plain";
                response.headers = {
                    {"Location", c.elsewhere.value_or(m_hub.baseUrl() + "/blobs/a1?sig=x")},
                    {"X-Linked-Size", std::to_string(model.size())},
                    {"X-Linked-Etag", "\"" + sha256Hex(model) + "\""},
                    {"ETag", "W/\"2c1f-3b9a\""}};
                return response;
            }
            response.contentType = "application/octet-stream";
            // 32 hex digits and a suffix, where a SHA-256 has 64 digits. A downloader that took
            // this for the checksum would refuse the intact file too.
            response.headers = {{"ETag", "\"" + sha256Hex(c.served).substr(0, 32) + "-12\""}};
            response.body = c.served;
            return response;
        });
        auto models = downloader();
        auto download = models.downloadProgress(kVariant);
        const auto values = drain(*download);
        EXPECT_EQ(download->failure(), c.failure) << c.name;
        EXPECT_EQ(models.isInstalled(kVariant), !c.failure) << c.name;
        if (c.failure) {
            // A failed download must not have reported 1.0 before, or a progress bar would show it
            // as done.
            EXPECT_TRUE(values.empty() || values.back() < 1.0) << c.name;
            // The partly written file has to go as well, not only the final one.
            EXPECT_TRUE(filesLeft().empty()) << c.name;
            continue;
        }
        // Asks for at least one value before the closing 1.0, so the loop below has something to
        // compare.
        ASSERT_GE(values.size(), 2u);
        EXPECT_EQ(values.back(), 1.0);
        // Writing i + 1 < size avoids the wrap-around of size - 1 on an empty list. As each value
        // but the last must be below 1.0, completion is reported exactly once.
        for (std::size_t i = 0; i + 1 < values.size(); ++i) {
            EXPECT_LT(values[i], 1.0);
            EXPECT_LE(values[i], values[i + 1]);
        }
        EXPECT_EQ(test::TempDir::read(*models.modelFile(kVariant)), model);
        // A temporary file left beside the model would fail this.
        EXPECT_EQ(filesLeft(), std::vector<std::string>{"ggml-base.bin"});
        const auto requests = m_hub.requests();
        // One request to the hub and one to the file host. The recorded path is compared without
        // the query that the Location header carried.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].path, kModelPath);
        EXPECT_EQ(requests[1].path, "/blobs/a1");
        // Clears the store for the next case, whose checks for no installed model and no files
        // would otherwise find this one.
        models.remove(kVariant);
    }
}

// An answer without the hub's promises is still checked: it must be a whisper.cpp model, of
// the length it announces, matching the SHA-256 the hub gives as its ETag.
TEST_F(ModelDownloaderTest, DirectAnswersMustBeAModelOfTheAnnouncedLengthAndChecksum)
{
    const std::string model = ggmlModel(256 * 1024);
    const auto answer = [&](std::string body,
                            std::vector<std::pair<std::string, std::string>> headers) {
        test::ScriptedResponse response;
        response.contentType = "application/octet-stream";
        response.headers = std::move(headers);
        response.body = std::move(body);
        return response;
    };
    test::ScriptedResponse cutShort = answer(model, {});
    cutShort.closeEarly = true;
    test::ScriptedResponse notFound;
    notFound.status = 404;
    notFound.body = "Entry not found";
    // The refusals are copies of the 404 answer with another status, so the status alone has to
    // decide the failure: 401 and 403 both mean denied access, and 502 counts as a network
    // problem.
    test::ScriptedResponse unauthorized = notFound;
    unauthorized.status = 401;
    unauthorized.body = "Invalid credentials in Authorization header";
    test::ScriptedResponse forbidden = notFound;
    forbidden.status = 403;
    test::ScriptedResponse serverError = notFound;
    serverError.status = 502;

    // A missing checksum is accepted, but a named one has to match. The gzip body starts with
    // gzip's signature instead of the model magic, so it must be refused rather than stored. The
    // web page stands for a sign-in page that arrives with a successful status.
    const struct {
        const char *name;
        test::ScriptedResponse response;
        std::optional<std::string> failure;
    } cases[] = {
        {"no checksum named", answer(model, {}), std::nullopt},
        {"its checksum", answer(model, {{"ETag", "\"" + sha256Hex(model) + "\""}}), std::nullopt},
        {"another checksum", answer(model, {{"ETag", "\"" + sha256Hex("other") + "\""}}),
         "checksum mismatch"},
        {"gzip-encoded",
         answer("\x1f\x8b\x08\x00" + model.substr(4, 1000), {{"Content-Encoding", "gzip"}}),
         "not a model file"},
        {"a web page", answer("<!doctype html><title>Sign in</title>", {}), "not a model file"},
        {"empty", answer("", {}), "not a model file"},
        {"cut short", cutShort, "network"},
        {"404", notFound, "model not found"},
        {"401", unauthorized, "access denied"},
        {"403", forbidden, "access denied"},
        {"502", serverError, "network"},
    };
    for (const auto &c : cases) {
        m_hub.enqueue(c.response);
        auto models = downloader();
        auto download = models.downloadProgress(kVariant);
        const auto values = drain(*download);
        EXPECT_EQ(download->failure(), c.failure) << c.name;
        EXPECT_EQ(models.isInstalled(kVariant), !c.failure) << c.name;
        // Ties the final 1.0 to success in both directions. The check for an empty list comes
        // first because back() on one is undefined.
        EXPECT_EQ(!values.empty() && values.back() == 1.0, !c.failure) << c.name;
        if (c.failure) {
            EXPECT_TRUE(filesLeft().empty()) << c.name;
        }
        // Runs for failed cases as well, which works because removing an absent variant is no
        // error.
        models.remove(kVariant);
    }
}

// A disk that takes no more is a write failure, not a cancelled download.
TEST_F(ModelDownloaderTest, FailedWriteIsReportedAsSuch)
{
    test::ScriptedResponse response;
    response.contentType = "application/octet-stream";
    response.body = ggmlModel(1024 * 1024);
    m_hub.enqueue(response);
    auto models = downloader();

    // The file size limit makes writes fail past 64 KiB, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process when a write passes the limit. Once it is ignored,
    // the write fails with EFBIG instead, whose text is the "File too large" expected below.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, because an unprivileged process could
    // not raise it again afterwards.
    rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit applies to the whole process and so to the download's thread too. The download has
    // to be drained before the limit is lifted, or the rest of the 1 MiB could still be written.
    auto download = models.downloadProgress(kVariant);
    (void)drain(*download);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit, so that no write can meet the default action while the limit is
    // still low.
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(download->failure(), "cannot write the model file: File too large");
    EXPECT_FALSE(models.isInstalled(kVariant));
    EXPECT_TRUE(filesLeft().empty());
}

// A refused download thread used to throw out of `downloadProgress`, which returns at once and
// reports failures through the download, and end the process from the engine that asked.
TEST_F(ModelDownloaderTest, ADownloadWhoseThreadTheKernelRefusesFailsAndSaysWhy)
{
    // Runs in a process of its own.
    const auto child = [this]() -> int {
        auto models = downloader();
        // Declared outside the block so that the download outlives the thread limit and can be
        // examined once threads are available again.
        std::unique_ptr<ModelDownload> download;
        {
            const test::ThreadLimit limit(0);
            // Without a limit in force the test would prove nothing, so the child leaves with 1,
            // which counts as a failure.
            if (!limit.holds()) {
                return 1;
            }
            // Must return a download even though its thread cannot start. An exception here would
            // escape the child's function and fail the test.
            download = models.downloadProgress(kVariant);
        }
        if (!drain(*download).empty() || m_hub.requestCount() != 0 || !filesLeft().empty()) {
            return test::childFailed("something was downloaded");
        }
        // A download that reports no failure becomes an empty text here, which lacks the prefix
        // and so fails below.
        const auto failure = download->failure().value_or("");
        // Checks only the prefix, since the rest is the reason and may differ between systems.
        return failure.starts_with("cannot start the download: ") ? 0 : test::childFailed(failure);
    };
    const test::DeathTestsInFreshProcesses fresh;
    // The child's result becomes its exit status, so 0 is the only value that passes.
    EXPECT_EXIT(std::exit(child()), testing::ExitedWithCode(0), "");
}

TEST_F(ModelDownloaderTest, DroppingTheProgressCancelsTheDownload)
{
    test::ScriptedResponse response;
    response.contentType = "application/octet-stream";
    // One chunk and then silence: the download cannot finish by itself, so only dropping it can
    // end it.
    response.chunks = {ggmlModel(64 * 1024)};
    response.stallAfterChunks = true;
    m_hub.enqueue(response);
    auto models = downloader();

    auto download = models.downloadProgress(kVariant);
    // Makes sure the download is under way, so that the drop interrupts a running transfer and not
    // one that never began.
    ASSERT_TRUE(m_hub.waitForRequests(1));
    // The checks follow without any waiting, so destroying the download must not return before the
    // transfer has stopped and its partial file is gone.
    download.reset();

    EXPECT_FALSE(models.isInstalled(kVariant));
    EXPECT_TRUE(filesLeft().empty());
}

TEST_F(ModelDownloaderTest, TraversalNamesAreRefused)
{
    test::TempDir outside;
    outside.write("victim/keep.txt", "precious");
    // A properly installed model beside the refused names. It has to survive them, above all ".",
    // which would otherwise delete the whole store.
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/ggml-base.bin",
                      "installed model");
    auto models = downloader();
    const std::string traversal =
        "../../../../../../" + outside.path().filename().string() + "/victim";
    // "." names the folder of every variant at once.
    for (const std::string &name : {traversal, std::string("a/b"), std::string(".."),
                                    std::string("..hidden.."), std::string(".")}) {
        // Removing throws, while the two queries just answer that nothing is there. The name
        // "..hidden.." shows that dots are refused even without a slash.
        EXPECT_THROW(models.remove(name), fs::filesystem_error) << name;
        EXPECT_FALSE(models.isInstalled(name));
        EXPECT_FALSE(models.installedSize(name)) << name;
    }
    EXPECT_EQ(test::TempDir::read(outside.file("victim/keep.txt")), "precious");
    EXPECT_TRUE(models.isInstalled(kVariant));

    // The download refuses the name as well, before it sends anything: no progress comes and the
    // hub sees no request.
    EXPECT_TRUE(drain(*models.downloadProgress(traversal)).empty());
    EXPECT_EQ(m_hub.requestCount(), 0u);
}

TEST_F(ModelDownloaderTest, SizeCountsVisibleRegularFilesAndRemoveDeletesTheVariant)
{
    auto models = downloader();
    // A missing folder has no size at all, which differs from a size of 0.
    EXPECT_FALSE(models.installedSize(kVariant)) << "no folder";
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/ggml-base.bin",
                      std::string(1000, 'm'));
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/extra/notes",
                      std::string(20, 'n'));
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/.cache",
                      std::string(300, 'c'));
    m_documents.write("huggingface/models/ggerganov/whisper.cpp/openai_whisper-base/.hidden/inside",
                      std::string(400, 'h'));
    // Counting the link would add the model's 1000 bytes a second time.
    fs::create_symlink(variantFolder() / "ggml-base.bin", variantFolder() / "link");

    EXPECT_TRUE(models.isInstalled(kVariant));
    // 1000 for the model and 20 for the notes in a visible subfolder. The 300 of the hidden file
    // and the 400 inside the hidden folder stay out.
    EXPECT_EQ(models.installedSize(kVariant), 1020);

    // Takes the whole folder, including the hidden entries and the link that the size leaves out.
    models.remove(kVariant);
    EXPECT_FALSE(fs::exists(variantFolder()));
    EXPECT_FALSE(models.isInstalled(kVariant));
    EXPECT_NO_THROW(models.remove(kVariant)) << "removing what is not there succeeds";
}

TEST_F(ModelDownloaderTest, FolderWithoutTheModelFileIsNotInstalled)
{
    // What an interrupted download could leave: the model's name with a suffix. It must not pass
    // for the model, so the check needs the exact file name.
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
