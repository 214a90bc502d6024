// The model store on disk and downloads from the model hub into it.
#include "TranscriptionKit/ModelDownloader.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/Uuid.hpp>
#include <Core/XdgPaths.hpp>

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

// Variant names name folders (and files to delete): nothing but a plain name may pass, and
// never "." (the folder of all variants).
bool isSafeVariantName(std::string_view variant)
{
    // Two dots are refused anywhere in the name, so "a..b" fails as well as "..". A slash fails in
    // the loop below, as it is not among the allowed characters.
    if (variant.empty() || variant == "." || variant.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : variant) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

std::string withoutTrailingSlashes(std::string address)
{
    // The download URL adds its own slash after the endpoint: "hub//" becomes "hub" here.
    while (!address.empty() && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

// What the hub promises about a file: its length and SHA-256. The hub names them in
// X-Linked-Size and X-Linked-Etag on its redirect to the file's host, whose own ETag is no
// SHA-256; a hub (or mirror) that answers with the file itself names its SHA-256 as the ETag.
struct Promise {
    // Empty when no answer named a usable length; download() then skips the length checks.
    std::optional<std::int64_t> size;
    // Empty when no answer named a SHA-256; download() then skips the checksum.
    std::optional<std::string> sha256;
};

// A quoted, possibly weak entity tag that is a SHA-256, in lower case.
std::optional<std::string> sha256Tag(std::string tag)
{
    // The weak mark stands outside the quotes, so it has to go first: W/"ab" becomes "ab" with its
    // quotes and then the bare ab.
    if (tag.rfind("W/", 0) == 0) {
        tag.erase(0, 2);
    }
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') {
        tag = tag.substr(1, tag.size() - 2);
    }
    // A SHA-256 is 32 bytes, hence 64 hex digits. A tag of any other form is no checksum and gives
    // nothing.
    const bool isHex =
        tag.size() == 64 && tag.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!isHex) {
        return std::nullopt;
    }
    // Sha256::hex() writes lower case and the two are compared as plain strings.
    for (auto &c : tag) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return tag;
}

std::optional<std::int64_t> byteCount(const std::optional<std::string> &text)
{
    // Eighteen digits always fit in 64 bits, so std::stoll cannot throw for range; signs and
    // spaces have already failed the digit test.
    if (!text || text->empty() || text->find_first_not_of("0123456789") != std::string::npos ||
        text->size() > 18) {
        return std::nullopt;
    }
    return std::stoll(*text);
}

Promise promiseOf(const HTTPResponse &response)
{
    Promise promise;
    // Redirects come first, in order, and the final answer last. The first usable value wins, so
    // what the hub says on its redirect goes before a later host's word.
    std::vector<const HTTPResponse *> answers;
    for (const auto &hop : response.redirects) {
        answers.push_back(&hop);
    }
    answers.push_back(&response);
    for (const auto *answer : answers) {
        if (!promise.size) {
            promise.size = byteCount(answer->header("x-linked-size"));
        }
        // Size and checksum are settled apart and may come from different answers. A tag that is
        // not a SHA-256 leaves this empty, so a later answer can still fill it.
        if (!promise.sha256) {
            if (const auto tag = answer->header("x-linked-etag")) {
                promise.sha256 = sha256Tag(*tag);
            }
        }
    }
    // Behind a redirect the ETag is the file host's own, which is no checksum of the file.
    if (!promise.sha256 && response.redirects.empty()) {
        if (const auto tag = response.header("etag")) {
            promise.sha256 = sha256Tag(*tag);
        }
    }
    // A length of encoded bytes says nothing about the file's.
    if (!promise.size && !response.header("content-encoding")) {
        promise.size = byteCount(response.header("content-length"));
    }
    return promise;
}

// whisper.cpp's model files open with the ggml magic 0x67676d6c, written little-endian.
constexpr std::string_view kModelMagic = "lmgg";

// These texts travel as the failure's what(), which ModelDownload::next() stores in m_failure.
constexpr const char *kNotFound = "model not found";
constexpr const char *kAccessDenied = "access denied";
constexpr const char *kNetwork = "network";
constexpr const char *kDiskFull = "disk full";
constexpr const char *kChecksumMismatch = "checksum mismatch";
constexpr const char *kNotAModel = "not a model file";

// A full disk and a used-up quota share one reason, since both mean there is no room; other errors
// carry the system's message.
ModelDownloadFailure writeFailure(int error)
{
    if (error == ENOSPC || error == EDQUOT) {
        return ModelDownloadFailure(kDiskFull);
    }
    return ModelDownloadFailure("cannot write the model file: " +
                                std::generic_category().message(error));
}

// Hashes the file while it arrives, so it need not be read back from disk. The object owns the
// OpenSSL context, and copying is deleted because two owners would free it twice.
class Sha256 {
public:
    Sha256() : m_context(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(m_context); }
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(std::string_view bytes) { EVP_DigestUpdate(m_context, bytes.data(), bytes.size()); }
    // Finishes the hash, so it is called once and no update() may follow. Each byte gives its high
    // half first: 0xA7 becomes "a7".
    std::string hex()
    {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(m_context, digest.data(), &length);
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < length; ++i) {
            out.push_back(kDigits[digest[i] >> 4]);
            out.push_back(kDigits[digest[i] & 0xF]);
        }
        return out;
    }

private:
    EVP_MD_CTX *m_context;
};

// The ".part" file of one download: removed unless it was renamed into place.
class PartFile {
public:
    explicit PartFile(fs::path path) : m_path(std::move(path))
    {
        // O_EXCL makes the call fail if the name already exists, so a file being written by
        // another download is never opened here.
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // A constructor that throws is not followed by the destructor, so a file this object did
        // not create is not deleted.
        if (m_fd < 0) {
            throw std::system_error(errno, std::generic_category(), "open " + m_path.string());
        }
    }
    ~PartFile()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        // The form of remove() with an error code is used because a destructor must not throw.
        if (!m_installed) {
            std::error_code ignored;
            fs::remove(m_path, ignored);
        }
    }
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    /// Writes all of `bytes`; returns 0, or the errno of the failed write.
    int write(std::string_view bytes)
    {
        // A single write may take fewer bytes than it was given, so the loop drops what was taken
        // and offers the rest. A call interrupted by a signal is simply repeated.
        while (!bytes.empty()) {
            const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                return errno;
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        return 0;
    }

    /// Flushes the bytes to disk and renames the file to `target`.
    void install(const fs::path &target)
    {
        // The bytes are flushed before the rename, so that after a crash the model's name does not
        // stand for a file whose content never reached the disk. A failure throws while the file
        // still has its ".part" name, and the destructor removes it.
        if (::fsync(m_fd) != 0 || ::close(m_fd) != 0) {
            const int error = errno;
            m_fd = -1;
            throw writeFailure(error);
        }
        m_fd = -1;
        // download() puts the part file in the target's own folder, so the rename replaces an
        // older model in one step and no reader sees half a file.
        fs::rename(m_path, target);
        m_installed = true;
        // The rename is an entry in the folder, which needs its own flush to last through a crash.
        // Failing here is ignored, as the model is already in place.
        const int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    fs::path m_path;
    int m_fd = -1;
    bool m_installed = false;
};

// Holds all that the worker thread needs as its own copies or shared pointers, so the thread does
// not depend on the ModelDownloader that started it.
struct DownloadJob {
    std::shared_ptr<HTTPClient> http;
    Logger log;
    std::string variant;
    std::string url;
    fs::path target;
};

// Runs on the download's own thread. Returns normally after the model is in place; throws
// `ModelDownloadFailure` with the reason otherwise.
void download(const DownloadJob &job, Channel<double> &progress, std::stop_token stop)
{
    // Optional so that it can be created inside the try block and live on after it. Each later
    // throw destroys it and with it the unfinished file.
    std::optional<PartFile> part;
    try {
        fs::create_directories(job.target.parent_path());
        // Eight random characters, as in "ggml-tiny.bin.1a2b3c4d.part", keep two downloads of the
        // same model apart.
        part.emplace(job.target.parent_path() /
                     (job.target.filename().string() + "." +
                      Uuid::random().lowercaseString().substr(0, 8) + ".part"));
    } catch (const std::system_error &error) {
        // Covers both steps above: fs::filesystem_error is a std::system_error, as is the
        // exception of PartFile.
        throw writeFailure(error.code().value());
    }
    Sha256 digest;
    int writeError = 0;
    std::int64_t received = 0;
    std::string head;

    HTTPRequest request;
    request.url = job.url;
    // A compressed body would be stored as it came, not as the model.
    request.setHeader("Accept-Encoding", "identity");
    request.onBodyPiece = [&](std::string_view piece) {
        // The error number is kept outside the lambda because returning false says only that the
        // transfer should end; the catch block below turns it into the reason.
        writeError = part->write(piece);
        if (writeError != 0) {
            return false;
        }
        digest.update(piece);
        // The first piece may be shorter than the four bytes of the magic: pieces of 3 and 10
        // bytes add 3 and then 1.
        if (head.size() < kModelMagic.size()) {
            head.append(piece.substr(0, kModelMagic.size() - head.size()));
        }
        received += static_cast<std::int64_t>(piece.size());
        return true;
    };
    request.onProgress = [&](std::int64_t bytes, std::int64_t expected) {
        // 1.0 is kept for the moment the checked file is in place.
        if (expected > 0 && bytes < expected) {
            progress.send(static_cast<double>(bytes) / static_cast<double>(expected));
        }
    };
    HTTPResponse response;
    try {
        // The token is passed as a copy, because it is asked again after the transfer.
        response = job.http->send(request, stop);
    } catch (const TranscriptionError &error) {
        // The sink's refusal ends the transfer like a cancel; the refusal's cause is the news.
        if (writeError != 0) {
            throw writeFailure(writeError);
        }
        if (stop.stop_requested()) {
            throw ModelDownloadFailure("cancelled");
        }
        job.log->info("download.transfer-failed reason={}", error.reason());
        throw ModelDownloadFailure(kNetwork);
    }
    // The status is looked at after the body has gone through the sink, so an error page may
    // already be in the part file; the throw removes it.
    if (response.status == 404) {
        throw ModelDownloadFailure(kNotFound);
    }
    if (response.status == 401 || response.status == 403) {
        throw ModelDownloadFailure(kAccessDenied);
    }
    if (response.status < 200 || response.status > 299) {
        job.log->info("download.http-status status={}", response.status);
        throw ModelDownloadFailure(kNetwork);
    }
    // The length is checked before the content, so that a transfer cut short is reported as a
    // network failure and not as a wrong checksum.
    const Promise promise = promiseOf(response);
    if (promise.size && received < *promise.size) {
        // A connection that closes before the end looks complete when no length was sent.
        throw ModelDownloadFailure(kNetwork);
    }
    if (promise.size && received > *promise.size) {
        throw ModelDownloadFailure(kChecksumMismatch);
    }
    // Needs nothing from the hub, so a web page served with status 200 is refused even when
    // neither length nor checksum was promised.
    if (head != kModelMagic) {
        throw ModelDownloadFailure(kNotAModel);
    }
    if (promise.sha256 && *promise.sha256 != digest.hex()) {
        throw ModelDownloadFailure(kChecksumMismatch);
    }
    // The last point at which a cancel counts; once the install has begun, the stop request is no
    // longer looked at.
    if (stop.stop_requested()) {
        throw ModelDownloadFailure("cancelled");
    }
    part->install(job.target);
}

} // namespace

ModelDownload::ModelDownload(std::shared_ptr<Channel<double>> progress, std::jthread worker)
    : m_progress(std::move(progress)), m_worker(std::move(worker))
{
}

ModelDownload::~ModelDownload()
{
    // A refused download, or one whose thread did not start, has no thread to join. Otherwise this
    // waits until the worker has ended, so destroying the object can take as long as the transfer
    // needs to notice the stop.
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
}

std::optional<double> ModelDownload::next(std::stop_token stop)
{
    try {
        // The worker closes the channel with its failure, which comes out here as an exception. It
        // is kept in m_failure, and the caller sees the progress end.
        return m_progress->receive(std::move(stop));
    } catch (const ModelDownloadFailure &failure) {
        m_failure = failure.what();
        return std::nullopt;
    }
}

std::string ModelDownloader::defaultHubEndpoint()
{
    // A variable that is set but empty counts as unset.
    if (const char *endpoint = std::getenv("HF_ENDPOINT"); endpoint && *endpoint) {
        return endpoint;
    }
    return "https://huggingface.co";
}

std::optional<std::string> ModelDownloader::modelFileName(std::string_view variant)
{
    if (!isSafeVariantName(variant)) {
        return std::nullopt;
    }
    constexpr std::string_view kPrefix = "openai_whisper-";
    // For a name shorter than the prefix, substr() returns what there is and the comparison fails
    // without a throw.
    if (variant.substr(0, kPrefix.size()) != kPrefix) {
        return std::nullopt;
    }
    std::string size(variant.substr(kPrefix.size()));
    // The September 2024 large-v3 release is the one whisper.cpp publishes as "turbo".
    static const std::map<std::string, std::string, std::less<>> kRenamed = {
        {"large-v3-v20240930", "large-v3-turbo"},
        {"large-v3-v20240930_turbo", "large-v3-turbo"},
    };
    // Comes before the search in the list, which does not hold the dated names:
    // "openai_whisper-large-v3-v20240930" becomes "ggml-large-v3-turbo.bin".
    if (const auto renamed = kRenamed.find(size); renamed != kRenamed.end()) {
        size = renamed->second;
    }
    static const std::string_view kPublished[] = {
        "tiny",   "tiny.en",   "base",     "base.en",  "small",    "small.en",
        "medium", "medium.en", "large-v1", "large-v2", "large-v3", "large-v3-turbo",
    };
    for (auto published : kPublished) {
        if (size == published) {
            return "ggml-" + size + ".bin";
        }
    }
    return std::nullopt;
}

ModelDownloader::ModelDownloader(std::shared_ptr<HTTPClient> http, std::string hubEndpoint,
                                 std::optional<std::filesystem::path> documentsFolder)
    : m_log(Log::make("ModelDownloader")), m_http(std::move(http)),
      m_hubEndpoint(withoutTrailingSlashes(std::move(hubEndpoint))),
      m_documentsFolder(documentsFolder ? std::move(documentsFolder) : XdgPaths::documentsFolder())
{
}

std::optional<std::filesystem::path>
ModelDownloader::localModelFolder(std::string_view variant) const
{
    // The variant becomes the last part of a path that remove() deletes with all its content, so
    // the name is checked before any path is built.
    if (!m_documentsFolder || !isSafeVariantName(variant)) {
        return std::nullopt;
    }
    return *m_documentsFolder / "huggingface" / "models" / modelRepositoryOwner /
           modelRepositoryName / variant;
}

std::optional<std::filesystem::path> ModelDownloader::modelFile(std::string_view variant) const
{
    const auto folder = localModelFolder(variant);
    const auto file = modelFileName(variant);
    // Stricter than localModelFolder(): a plain name that is not in the published list has a
    // folder, which can be measured and removed, but no file to download.
    if (!folder || !file) {
        return std::nullopt;
    }
    return *folder / *file;
}

bool ModelDownloader::isInstalled(std::string_view variant) const
{
    const auto file = modelFile(variant);
    std::error_code error;
    // With the error code, a missing or unreadable path gives false and does not throw. The
    // content is not examined here; download() checks it before the file gets this name.
    return file && fs::is_regular_file(*file, error);
}

// A refused variant and a thread that cannot start are reported like a failed transfer, through
// the closed channel, so the caller meets all three in ModelDownload::next().
std::unique_ptr<ModelDownload> ModelDownloader::downloadProgress(std::string_view variant)
{
    auto progress = std::make_shared<Channel<double>>(BufferingPolicy::unbounded());
    const auto target = modelFile(variant);
    if (!target) {
        m_log->warn("download.refused variant={}", Private{variant});
        progress->close(std::make_exception_ptr(ModelDownloadFailure("not a model variant")));
        return std::make_unique<ModelDownload>(std::move(progress), std::jthread());
    }
    DownloadJob job{m_http, m_log, std::string(variant),
                    m_hubEndpoint + "/" + std::string(modelRepositoryOwner) + "/" +
                        std::string(modelRepositoryName) + "/resolve/main/" +
                        target->filename().string(),
                    *target};
    // The shared pointer is copied into the lambda, so the channel lives as long as the thread
    // that writes to it.
    auto run = [job = std::move(job), progress](std::stop_token stop) {
        // An exception that leaves a thread's function ends the whole program. The second handler
        // takes what download() does not translate, such as a failed rename.
        try {
            download(job, *progress, stop);
            progress->send(1.0);
            progress->close();
        } catch (const ModelDownloadFailure &failure) {
            job.log->warn("download.failed variant={} reason={}", job.variant, failure.what());
            progress->close(std::current_exception());
        } catch (const std::exception &error) {
            job.log->warn("download.failed variant={} reason={}", job.variant, error.what());
            progress->close(std::make_exception_ptr(
                ModelDownloadFailure(std::string("cannot write the model file: ") + error.what())));
        }
    };
    std::jthread worker;
    try {
        // std::jthread passes its own stop token to the lambda; ModelDownload's destructor sets it
        // through request_stop().
        worker = std::jthread(std::move(run));
    } catch (const std::system_error &error) {
        m_log->warn("download.failed variant={} reason={}", variant, error.what());
        progress->close(std::make_exception_ptr(
            ModelDownloadFailure(std::string("cannot start the download: ") + error.what())));
    }
    return std::make_unique<ModelDownload>(std::move(progress), std::move(worker));
}

void ModelDownloader::remove(std::string_view variant)
{
    // A bad name throws, while a folder that is not there counts as already removed and returns
    // quietly.
    if (!isSafeVariantName(variant)) {
        throw fs::filesystem_error("not a model variant name", fs::path(variant),
                                   std::make_error_code(std::errc::invalid_argument));
    }
    const auto folder = localModelFolder(variant);
    if (!folder) {
        return;
    }
    std::error_code error;
    // Looks at the entry itself and does not follow a link, so a link whose target is gone is
    // still found and deleted.
    if (!fs::exists(fs::symlink_status(*folder, error))) {
        return;
    }
    fs::remove_all(*folder);
}

std::optional<std::int64_t> ModelDownloader::installedSize(std::string_view variant) const
{
    const auto folder = localModelFolder(variant);
    if (!folder) {
        return std::nullopt;
    }
    std::error_code error;
    fs::recursive_directory_iterator entries(*folder, error);
    // A folder that cannot be opened gives nothing, which callers can tell from the 0 of an empty
    // one.
    if (error) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (auto end = fs::recursive_directory_iterator(); entries != end; entries.increment(error)) {
        if (error) {
            break;
        }
        const auto &entry = *entries;
        // Hidden entries do not count. For a hidden folder the descent must be switched off as
        // well, since skipping the entry alone would still lead into it.
        if (entry.path().filename().string().starts_with(".")) {
            if (entry.is_directory(error)) {
                entries.disable_recursion_pending();
            }
            continue;
        }
        // Kept apart from the walk's own error, so a file that disappears meanwhile is left out
        // and the walk goes on.
        std::error_code statError;
        // is_regular_file() follows links, so the second test is what keeps a link to a file out
        // of the total.
        if (!entry.is_regular_file(statError) || entry.is_symlink(statError)) {
            continue;
        }
        const auto size = entry.file_size(statError);
        if (!statError) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

} // namespace sayvelo
