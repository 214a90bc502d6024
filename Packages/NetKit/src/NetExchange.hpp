// The one libcurl transfer loop behind every request of the network layer.
#pragma once

#include "NetKit/NetRequest.hpp"
#include "NetKit/NetTransfer.hpp"

#include <Core/Clock.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace sayvelo {

/// Runs curl once, before any handle is made; safe to call from any thread, any number of times.
void initialiseCurl();

/// One request on an easy handle driven by a multi handle, pumped by the thread that reads it,
/// so a stop request or an idle time-out ends a transfer at once rather than at curl's next
/// tick. The handles are the exchange's own, or borrowed from a `NetConnection` that keeps its
/// connection between requests. Confined to the reading thread (the stop callback only wakes it).
class NetTransfer::Exchange {
public:
    struct Handles {
        CURLM *multi = nullptr;
        CURL *easy = nullptr;
    };

    /// Configures `handles.easy` for `request` and starts the transfer. With `ownsHandles` the
    /// exchange cleans the handles up; without, it only detaches the easy handle when done.
    Exchange(Handles handles, bool ownsHandles, Clock &clock, const NetRequest &request,
             const std::filesystem::path &trustedCertificates, std::stop_token stop);
    ~Exchange();
    Exchange(const Exchange &) = delete;
    Exchange &operator=(const Exchange &) = delete;

    /// Pumps until the final head has arrived (or the transfer ended); throws `NetError` when
    /// the transfer ended without one.
    void waitForHead();
    /// Moves the transfer forward once: waits a short while for the socket and runs curl. Does
    /// nothing once the transfer has ended. Throws `NetError` on a stop request, an idle
    /// time-out, the request's deadline or a failure of curl itself.
    void pump();
    /// The most bytes one read may collect (the request's `bodyLimit`).
    std::size_t bodyLimit() const { return m_bodyLimit; }
    /// The buffered body bytes not yet read; `consume` marks some of them read.
    std::string_view buffered() const;
    void consume(std::size_t count);
    bool finished() const { return m_finished; }
    /// Whether the transfer ended with a failure.
    bool failed() const;
    /// Throws the transfer's failure, if it ended with one.
    void throwIfFailed() const;
    /// Whether any byte of an answer has been read, interim answers and redirects included.
    bool answerBegan() const { return m_answerBegan; }
    /// Whether the transfer opened a new connection (valid once finished).
    bool openedConnection() const;

    const NetHead &head() const { return m_head; }
    const std::vector<NetHead> &redirects() const { return m_redirects; }
    std::int64_t expectedLength() const;

private:
    static size_t onHeader(char *data, size_t size, size_t count, void *context);
    static size_t onBody(char *data, size_t size, size_t count, void *context);
    static int onTick(void *context, curl_off_t, curl_off_t downloaded, curl_off_t,
                      curl_off_t uploaded);
    void configure(const NetRequest &request, const std::filesystem::path &trustedCertificates);
    void headerLine(std::string_view line);
    void collectResult();
    void noteActivity();

    const Handles m_handles;
    const bool m_ownsHandles;
    Clock &m_clock;
    const std::chrono::milliseconds m_idleTimeout;
    const std::optional<Clock::TimePoint> m_deadline;
    const std::size_t m_bodyLimit;
    const bool m_following;
    curl_slist *m_headerList = nullptr;
    std::string m_body;
    std::string m_caFile;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};

    Clock::TimePoint m_lastActivity;
    curl_off_t m_uploaded = 0;
    curl_off_t m_downloaded = 0;

    NetHead m_head;
    std::vector<NetHead> m_redirects;
    bool m_answerBegan = false;
    bool m_headComplete = false;

    std::string m_buffer;
    std::size_t m_readPosition = 0;
    bool m_finished = false;
    CURLcode m_result = CURLE_OK;

    std::stop_token m_stop;
    struct Wake {
        CURLM *multi;
        void operator()() const noexcept { curl_multi_wakeup(multi); }
    };
    std::unique_ptr<std::stop_callback<Wake>> m_stopCallback;
};

} // namespace sayvelo
