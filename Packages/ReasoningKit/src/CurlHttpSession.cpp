// The streaming HTTP client on libcurl's multi interface, pumped by the reading thread.
#include "ReasoningKit/HttpSession.hpp"

#include "ReasoningKit/HttpError.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace sayvelo {
namespace {

using SteadyClock = std::chrono::steady_clock;

// The longest one wait inside curl lasts, so an idle time-out is noticed on time.
constexpr auto kMaxPollWait = std::chrono::milliseconds(250);

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Wakes the thread blocked in curl_multi_poll when the reader's stop token is requested;
// curl_multi_wakeup is the one multi call that is safe from another thread.
struct Wake {
    CURLM *multi;
    void operator()() const noexcept { curl_multi_wakeup(multi); }
};

} // namespace

struct HttpResponseStream::Impl {
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    curl_slist *requestHeaders = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::chrono::milliseconds idleTimeout{};
    SteadyClock::time_point lastActivity = SteadyClock::now();
    curl_off_t uploaded = 0;

    int status = 0;
    bool headersComplete = false;
    std::vector<std::pair<std::string, std::string>> headers;

    std::string buffer;
    std::size_t readPosition = 0;
    bool finished = false;
    CURLcode result = CURLE_OK;

    std::stop_token stop;
    std::unique_ptr<std::stop_callback<Wake>> stopCallback;

    ~Impl()
    {
        stopCallback.reset();
        if (multi && easy) {
            curl_multi_remove_handle(multi, easy);
        }
        if (easy) {
            curl_easy_cleanup(easy);
        }
        if (multi) {
            curl_multi_cleanup(multi);
        }
        curl_slist_free_all(requestHeaders);
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *context)
    {
        auto *self = static_cast<Impl *>(context);
        const std::string_view line(data, size * count);
        self->lastActivity = SteadyClock::now();
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim (1xx) response's headers do not carry over.
            self->headers.clear();
            const auto space = line.find(' ');
            self->status = space == std::string_view::npos
                               ? 0
                               : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
        } else if (line == "\r\n" || line == "\n") {
            if (self->status >= 200) {
                self->headersComplete = true;
            }
        } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
            self->headers.emplace_back(trimmed(line.substr(0, colon)),
                                       trimmed(line.substr(colon + 1)));
        }
        return size * count;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *context)
    {
        auto *self = static_cast<Impl *>(context);
        self->lastActivity = SteadyClock::now();
        self->buffer.append(data, size * count);
        return size * count;
    }

    static int onProgress(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
    {
        auto *self = static_cast<Impl *>(context);
        if (ulnow != self->uploaded) {
            self->uploaded = ulnow;
            self->lastActivity = SteadyClock::now();
        }
        return 0;
    }

    [[noreturn]] void throwTransferError() const
    {
        const std::string description =
            errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(result);
        throw HttpError(result == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::TimedOut
                                                           : HttpError::Kind::Transport,
                        description);
    }

    // Moves the transfer forward once: waits for the socket (or a stop) and runs curl.
    void pump()
    {
        if (stop.stop_requested()) {
            throw HttpError(HttpError::Kind::Cancelled, "The request was cancelled.");
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                finished = true;
                result = message->data.result;
            }
        }
        if (finished) {
            return;
        }
        const auto idle = SteadyClock::now() - lastActivity;
        if (idle >= idleTimeout) {
            throw HttpError(HttpError::Kind::TimedOut, "The request timed out.");
        }
        const auto wait = std::min<SteadyClock::duration>(idleTimeout - idle, kMaxPollWait);
        const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)),
                        nullptr);
        if (stop.stop_requested()) {
            throw HttpError(HttpError::Kind::Cancelled, "The request was cancelled.");
        }
    }

    std::size_t available() const { return buffer.size() - readPosition; }

    void compact()
    {
        if (readPosition > 65536 && readPosition * 2 > buffer.size()) {
            buffer.erase(0, readPosition);
            readPosition = 0;
        }
    }
};

HttpResponseStream::HttpResponseStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

HttpResponseStream::~HttpResponseStream() = default;

int HttpResponseStream::status() const
{
    return m_impl->status;
}

std::optional<std::string> HttpResponseStream::header(std::string_view name) const
{
    for (const auto &[key, value] : m_impl->headers) {
        if (equalsIgnoringCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> HttpResponseStream::readLine()
{
    auto &impl = *m_impl;
    std::size_t searchFrom = impl.readPosition;
    while (true) {
        const auto newline = impl.buffer.find('\n', searchFrom);
        if (newline != std::string::npos) {
            std::string line = impl.buffer.substr(impl.readPosition, newline - impl.readPosition);
            impl.readPosition = newline + 1;
            impl.compact();
            return line;
        }
        searchFrom = impl.buffer.size();
        if (impl.finished) {
            if (impl.result != CURLE_OK) {
                impl.throwTransferError();
            }
            if (impl.available() == 0) {
                return std::nullopt;
            }
            std::string line = impl.buffer.substr(impl.readPosition);
            impl.readPosition = impl.buffer.size();
            return line;
        }
        impl.pump();
    }
}

std::string HttpResponseStream::readUpTo(std::size_t limit)
{
    auto &impl = *m_impl;
    while (!impl.finished && impl.available() <= limit) {
        impl.pump();
    }
    if (impl.finished && impl.result != CURLE_OK && impl.available() <= limit) {
        impl.throwTransferError();
    }
    std::string bytes = impl.buffer.substr(impl.readPosition, limit + 1);
    impl.readPosition += bytes.size();
    return bytes;
}

HttpSession::HttpSession()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::shared_ptr<HttpSession> HttpSession::shared()
{
    static const auto session = std::make_shared<HttpSession>();
    return session;
}

std::unique_ptr<HttpResponseStream> HttpSession::open(const HttpRequest &request,
                                                      std::stop_token stop) const
{
    auto impl = std::make_unique<HttpResponseStream::Impl>();
    impl->idleTimeout = request.timeout;
    impl->stop = stop;
    impl->multi = curl_multi_init();
    impl->easy = curl_easy_init();
    if (!impl->multi || !impl->easy) {
        throw HttpError(HttpError::Kind::Transport, "cannot create an HTTP transfer");
    }
    CURL *easy = impl->easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl->errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    if (request.method == "GET") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!request.body.empty()) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
    for (const auto &[name, value] : request.headers) {
        impl->requestHeaders =
            curl_slist_append(impl->requestHeaders, (name + ": " + value).c_str());
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    impl->requestHeaders = curl_slist_append(impl->requestHeaders, "Expect:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl->requestHeaders);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpResponseStream::Impl::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpResponseStream::Impl::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get());
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpResponseStream::Impl::onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, impl.get());
    curl_multi_add_handle(impl->multi, easy);
    impl->stopCallback = std::make_unique<std::stop_callback<Wake>>(stop, Wake{impl->multi});

    impl->lastActivity = SteadyClock::now();
    while (!impl->headersComplete && !impl->finished) {
        impl->pump();
    }
    if (impl->finished && impl->result != CURLE_OK && !impl->headersComplete) {
        impl->throwTransferError();
    }
    return std::make_unique<HttpResponseStream>(std::move(impl));
}

} // namespace sayvelo
