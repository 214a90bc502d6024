// libcurl behind the HTTP interface: one easy handle per request, driven by a multi handle so a
// stop request or an idle time-out ends a transfer at once rather than at curl's next tick.
#include "TranscriptionKit/CurlHTTPClient.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

#include <curl/curl.h>

namespace sayvelo {
namespace {

constexpr const char *kCancelledReason = "cancelled";
constexpr const char *kTimedOutReason = "The request timed out.";

struct EasyDeleter {
    void operator()(CURL *easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM *multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

void initialiseCurlOnce()
{
    // curl_global_init is not safe to race; a function-local static runs it exactly once.
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)result;
}

std::string trim(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The code of a status line such as "HTTP/1.1 302 Found"; 0 when there is none.
std::int64_t statusOf(std::string_view line)
{
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    std::int64_t status = 0;
    for (char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') {
            return 0;
        }
        status = status * 10 + (c - '0');
    }
    return status;
}

bool hasHeader(const HTTPRequest &request, std::string_view name)
{
    return request.header(name).has_value();
}

// State the curl callbacks share with the transfer loop; all of it lives on the sending thread.
struct Transfer {
    Transfer(const HTTPRequest &sent, CURL *handle) : request(sent), easy(handle) {}

    const HTTPRequest &request;
    CURL *easy;
    HTTPResponse response;
    // The status of the header block being read, so a redirect's block can be kept.
    std::int64_t blockStatus = 0;
    std::int64_t bodyBytes = 0;
    std::chrono::steady_clock::time_point lastActivity = std::chrono::steady_clock::now();
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;
    bool sinkRefused = false;
    std::atomic<bool> stopRequested = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    static size_t onBody(char *data, size_t size, size_t count, void *context)
    {
        auto &self = *static_cast<Transfer *>(context);
        const std::string_view piece(data, size * count);
        self.lastActivity = std::chrono::steady_clock::now();
        if (self.request.onBodyPiece) {
            if (!self.request.onBodyPiece(piece)) {
                self.sinkRefused = true;
                return 0;
            }
        } else {
            self.response.body.append(piece);
        }
        self.bodyBytes += static_cast<std::int64_t>(piece.size());
        if (self.request.onProgress) {
            curl_off_t expected = -1;
            curl_easy_getinfo(self.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            self.request.onProgress(self.bodyBytes, expected >= 0 ? expected : -1);
        }
        return piece.size();
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *context)
    {
        auto &self = *static_cast<Transfer *>(context);
        const std::string_view line(data, size * count);
        self.lastActivity = std::chrono::steady_clock::now();
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim or redirect response's fields are not the answer's,
            // though a redirect's are kept beside it.
            if (self.blockStatus >= 300 && self.blockStatus <= 399) {
                HTTPResponse hop;
                hop.status = self.blockStatus;
                hop.headers = std::move(self.response.headers);
                self.response.redirects.push_back(std::move(hop));
            }
            self.response.headers.clear();
            self.blockStatus = statusOf(line);
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            self.response.headers.emplace_back(trim(line.substr(0, colon)),
                                               trim(line.substr(colon + 1)));
        }
        return line.size();
    }

    // Called often by curl; records whether bytes moved (for the idle time-out) and stops a
    // transfer whose stop was requested.
    static int onTick(void *context, curl_off_t, curl_off_t downloaded, curl_off_t,
                      curl_off_t uploaded)
    {
        auto &self = *static_cast<Transfer *>(context);
        if (uploaded != self.lastUploaded || downloaded != self.lastDownloaded) {
            self.lastActivity = std::chrono::steady_clock::now();
        }
        self.lastUploaded = uploaded;
        self.lastDownloaded = downloaded;
        return self.stopRequested ? 1 : 0;
    }
};

HeaderList buildHeaderList(const HTTPRequest &request)
{
    curl_slist *list = nullptr;
    const auto append = [&](const std::string &line) {
        if (curl_slist *grown = curl_slist_append(list, line.c_str())) {
            list = grown;
        }
    };
    for (const auto &[name, value] : request.headers) {
        // curl drops a field written "Name:"; "Name;" is its spelling of an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // An empty field tells curl not to add its own: no 100-continue round trip, and no form
    // content type the caller did not ask for.
    append("Expect:");
    if (!request.body.empty() && !hasHeader(request, "Content-Type")) {
        append("Content-Type:");
    }
    return HeaderList(list);
}

void configureMethod(CURL *easy, const HTTPRequest &request)
{
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POST, 1L);
        } else {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
    }
}

} // namespace

CurlHTTPClient::CurlHTTPClient() : CurlHTTPClient(Options{}) {}

CurlHTTPClient::CurlHTTPClient(Options options) : m_options(std::move(options))
{
    initialiseCurlOnce();
}

HTTPResponse CurlHTTPClient::send(const HTTPRequest &request, std::stop_token stop)
{
    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        throw TranscriptionError::networkError("could not create an HTTP transfer");
    }
    Transfer transfer(request, easy.get());
    const HeaderList headers = buildHeaderList(request);
    const std::string caFile = m_options.trustedCertificates.string();

    CURL *handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer.errorBuffer);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::onTick);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    configureMethod(handle, request);

    curl_multi_add_handle(multi.get(), handle);
    struct Detach {
        CURLM *multi;
        CURL *easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), handle};

    const std::stop_callback onStop(stop, [&] {
        transfer.stopRequested = true;
        curl_multi_wakeup(multi.get());
    });

    const auto timeout = std::max(request.timeout, std::chrono::milliseconds(1));
    for (;;) {
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
            throw TranscriptionError::networkError(curl_multi_strerror(code));
        }
        if (running == 0) {
            break;
        }
        if (transfer.stopRequested) {
            throw TranscriptionError::networkError(kCancelledReason);
        }
        const auto idle = std::chrono::steady_clock::now() - transfer.lastActivity;
        if (idle >= timeout) {
            throw TranscriptionError::networkError(kTimedOutReason);
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(timeout - idle);
        const int waitMs = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, 1000));
        curl_multi_poll(multi.get(), nullptr, 0, waitMs, nullptr);
    }

    CURLcode result = CURLE_OK;
    int pending = 0;
    while (CURLMsg *message = curl_multi_info_read(multi.get(), &pending)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            result = message->data.result;
        }
    }
    if (transfer.stopRequested || transfer.sinkRefused) {
        throw TranscriptionError::networkError(kCancelledReason);
    }
    // curl reports an answer that is not HTTP (a banner, a garbled status line) as an
    // unsupported protocol; so it does a URL that is not http or https.
    if (result == CURLE_WEIRD_SERVER_REPLY || result == CURLE_UNSUPPORTED_PROTOCOL) {
        throw TranscriptionError::invalidResponse("expected HTTPURLResponse");
    }
    if (result == CURLE_OPERATION_TIMEDOUT) {
        throw TranscriptionError::networkError(kTimedOutReason);
    }
    if (result != CURLE_OK) {
        const std::string detail =
            transfer.errorBuffer[0] != '\0' ? transfer.errorBuffer : curl_easy_strerror(result);
        throw TranscriptionError::networkError(detail);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
        throw TranscriptionError::invalidResponse("expected HTTPURLResponse");
    }
    transfer.response.status = status;
    return std::move(transfer.response);
}

} // namespace sayvelo
