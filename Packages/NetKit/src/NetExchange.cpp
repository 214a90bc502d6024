// The transfer loop: curl is driven through a multi handle and polled in short slices, so the
// reader notices a stop request at once and an idle time-out on the injected clock.
#include "NetExchange.hpp"

#include "NetKit/NetError.hpp"

#include <algorithm>
#include <mutex>

namespace sayvelo {
namespace {

// The longest one wait inside curl lasts, so a time-out on the clock is noticed promptly.
constexpr auto kPollSlice = std::chrono::milliseconds(100);
constexpr long kMaxRedirects = 10;
constexpr const char *kCancelled = "The request was cancelled.";
constexpr const char *kTimedOut = "The request timed out.";

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The code of a status line such as "HTTP/1.1 302 Found"; 0 when there is none.
std::int64_t statusOf(std::string_view line)
{
    const auto space = line.find(' ');
    if (space == std::string_view::npos) {
        return 0;
    }
    const auto digits = line.substr(space + 1, 3);
    if (digits.size() != 3) {
        return 0;
    }
    std::int64_t status = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            return 0;
        }
        status = status * 10 + (c - '0');
    }
    return status;
}

bool isRedirect(std::int64_t status)
{
    return status >= 300 && status <= 399;
}

std::optional<Clock::TimePoint> deadlineOf(const Clock &clock, const NetRequest &request)
{
    if (!request.deadline) {
        return std::nullopt;
    }
    return clock.monotonicNow() + *request.deadline;
}

} // namespace

void initialiseCurl()
{
    // curl_global_init is not safe to race.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

NetTransfer::Exchange::Exchange(Handles handles, bool ownsHandles, Clock &clock,
                                const NetRequest &request,
                                const std::filesystem::path &trustedCertificates,
                                std::stop_token stop)
    : m_handles(handles), m_ownsHandles(ownsHandles), m_clock(clock),
      m_idleTimeout(std::max(request.idleTimeout, std::chrono::milliseconds(1))),
      m_deadline(deadlineOf(clock, request)), m_bodyLimit(request.bodyLimit),
      m_following(request.redirects == NetRedirects::Follow), m_body(request.body),
      m_caFile(trustedCertificates.string()), m_lastActivity(clock.monotonicNow()),
      m_stop(std::move(stop))
{
    if (!m_handles.multi || !m_handles.easy) {
        throw NetError(NetError::Kind::Transport, "could not create an HTTP transfer");
    }
    configure(request, trustedCertificates);
    curl_multi_add_handle(m_handles.multi, m_handles.easy);
    m_stopCallback = std::make_unique<std::stop_callback<Wake>>(m_stop, Wake{m_handles.multi});
}

NetTransfer::Exchange::~Exchange()
{
    m_stopCallback.reset();
    // Detaching an unfinished transfer closes its connection.
    curl_multi_remove_handle(m_handles.multi, m_handles.easy);
    if (m_ownsHandles) {
        curl_easy_cleanup(m_handles.easy);
        curl_multi_cleanup(m_handles.multi);
    }
    curl_slist_free_all(m_headerList);
}

void NetTransfer::Exchange::configure(const NetRequest &request,
                                      const std::filesystem::path &trustedCertificates)
{
    CURL *easy = m_handles.easy;
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    if (m_following) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!trustedCertificates.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_caFile.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // A transfer given up while curl still looks its host up would otherwise wait, as it is
    // dismantled, for a lookup that may not end before the resolver's own time-outs (ten seconds
    // with a name server that does not answer). The lookup's thread then ends by itself.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer);

    const auto append = [&](const std::string &line) {
        if (curl_slist *grown = curl_slist_append(m_headerList, line.c_str())) {
            m_headerList = grown;
        }
    };
    for (const auto &[name, value] : request.headers) {
        // curl drops a field written "Name:"; "Name;" is its spelling of an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // An empty field tells curl not to add its own: no 100-continue round trip, and no form
    // content type the caller did not ask for.
    append("Expect:");
    if (!request.body.empty() && !netHeader(request.headers, "Content-Type")) {
        append("Content-Type:");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headerList);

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
                         static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.data());
    }

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::onTick);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

void NetTransfer::Exchange::noteActivity()
{
    m_lastActivity = m_clock.monotonicNow();
}

size_t NetTransfer::Exchange::onHeader(char *data, size_t size, size_t count, void *context)
{
    auto &self = *static_cast<Exchange *>(context);
    self.noteActivity();
    self.m_answerBegan = true;
    self.headerLine(std::string_view(data, size * count));
    return size * count;
}

void NetTransfer::Exchange::headerLine(std::string_view line)
{
    if (line.starts_with("HTTP/")) {
        // A new status line: an interim or followed redirect's fields are not the answer's,
        // though a redirect's are kept beside it.
        if (m_following && isRedirect(m_head.status)) {
            m_redirects.push_back(std::move(m_head));
        }
        m_head = NetHead{statusOf(line), {}};
    } else if (line == "\r\n" || line == "\n") {
        const bool followed = m_following && isRedirect(m_head.status) &&
                              m_head.header("Location").has_value();
        if (m_head.status >= 200 && !followed) {
            m_headComplete = true;
        }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        m_head.headers.emplace_back(trimmed(line.substr(0, colon)),
                                    trimmed(line.substr(colon + 1)));
    }
}

size_t NetTransfer::Exchange::onBody(char *data, size_t size, size_t count, void *context)
{
    auto &self = *static_cast<Exchange *>(context);
    self.noteActivity();
    self.m_buffer.append(data, size * count);
    return size * count;
}

int NetTransfer::Exchange::onTick(void *context, curl_off_t, curl_off_t downloaded, curl_off_t,
                                  curl_off_t uploaded)
{
    auto &self = *static_cast<Exchange *>(context);
    if (uploaded != self.m_uploaded || downloaded != self.m_downloaded) {
        self.noteActivity();
    }
    self.m_uploaded = uploaded;
    self.m_downloaded = downloaded;
    return 0;
}

void NetTransfer::Exchange::collectResult()
{
    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(m_handles.multi, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_handles.easy) {
            m_finished = true;
            m_result = message->data.result;
        }
    }
}

void NetTransfer::Exchange::pump()
{
    if (m_finished) {
        return;
    }
    if (m_stop.stop_requested()) {
        throw NetError(NetError::Kind::Cancelled, kCancelled);
    }
    int running = 0;
    if (const CURLMcode code = curl_multi_perform(m_handles.multi, &running); code != CURLM_OK) {
        throw NetError(NetError::Kind::Transport, curl_multi_strerror(code));
    }
    collectResult();
    if (m_finished) {
        return;
    }
    const auto now = m_clock.monotonicNow();
    const auto idle = now - m_lastActivity;
    // The idle limit alone lets a peer that sends a byte now and then hold the request for
    // ever; the deadline bounds the whole exchange.
    if (idle >= m_idleTimeout || (m_deadline && now >= *m_deadline)) {
        throw NetError(NetError::Kind::TimedOut, kTimedOut);
    }
    auto wait = std::min<Clock::Duration>(m_idleTimeout - idle, kPollSlice);
    if (m_deadline) {
        wait = std::min<Clock::Duration>(wait, *m_deadline - now);
    }
    const auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    curl_multi_poll(m_handles.multi, nullptr, 0, static_cast<int>(std::max<long long>(waitMs, 1)),
                    nullptr);
    if (m_stop.stop_requested()) {
        throw NetError(NetError::Kind::Cancelled, kCancelled);
    }
}

void NetTransfer::Exchange::waitForHead()
{
    while (!m_headComplete && !m_finished) {
        pump();
    }
    if (!m_headComplete) {
        throwIfFailed();
        if (m_head.status == 0) {
            throw NetError(NetError::Kind::NotHttp, "the answer is not HTTP");
        }
    }
}

bool NetTransfer::Exchange::failed() const
{
    return m_finished && m_result != CURLE_OK;
}

void NetTransfer::Exchange::throwIfFailed() const
{
    if (!failed()) {
        return;
    }
    const std::string description =
        m_errorBuffer[0] != '\0' ? std::string(m_errorBuffer) : curl_easy_strerror(m_result);
    switch (m_result) {
    // curl reports an answer that is not HTTP (a banner, a garbled status line) as an
    // unsupported protocol; so it does a URL that is not http or https.
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
        throw NetError(NetError::Kind::NotHttp, description);
    case CURLE_OPERATION_TIMEDOUT:
        throw NetError(NetError::Kind::TimedOut, kTimedOut);
    default:
        throw NetError(NetError::Kind::Transport, description);
    }
}

std::string_view NetTransfer::Exchange::buffered() const
{
    return std::string_view(m_buffer).substr(m_readPosition);
}

void NetTransfer::Exchange::consume(std::size_t count)
{
    m_readPosition = std::min(m_readPosition + count, m_buffer.size());
    // Long streams are read in many small pieces; drop what was read now and then.
    if (m_readPosition > 65536 && m_readPosition * 2 > m_buffer.size()) {
        m_buffer.erase(0, m_readPosition);
        m_readPosition = 0;
    }
}

bool NetTransfer::Exchange::openedConnection() const
{
    long connects = 0;
    curl_easy_getinfo(m_handles.easy, CURLINFO_NUM_CONNECTS, &connects);
    return connects > 0;
}

std::int64_t NetTransfer::Exchange::expectedLength() const
{
    curl_off_t expected = -1;
    curl_easy_getinfo(m_handles.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    return expected >= 0 ? expected : -1;
}

} // namespace sayvelo
