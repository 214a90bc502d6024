// Our crash-report client: crash capture, sessions, hang events and the envelopes that carry them.
#pragma once

#include "Telemetry/CrashEvent.hpp"
#include "Telemetry/CrashReportDSN.hpp"
#include "Telemetry/CrashReportOptions.hpp"

#include <Core/Assert.hpp>
#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <Core/ThreadPool.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class HangWatchdog;
class HTTPClient;

/// Starting it opens the spool file in `folder` in advance and installs the crash handlers (a
/// crash leaves one record there), sends what the previous run left behind (each crash record
/// named and passed through `beforeSend`, together with that run's session marked crashed, or
/// marked abnormal when it ended without a record or a clean close), starts a session, and with
/// hang tracking reports a main thread that does not answer within the hang time-out. Files left
/// by an earlier run are read only when they are regular files of a bounded size and decode
/// completely; any other is set aside (renamed) and counts as absent. Envelopes
/// go to the address's envelope endpoint with its auth header, one at a time on a sending thread
/// of its own; crash records are removed once the service has taken or refused them and kept for
/// the next start when it cannot be reached. `start` and `close` on the main thread; owned by
/// its creator (the process's one by `process()`). `http` and `clock` outlive it.
class CrashReporter final : public CrashReportClient {
public:
    CrashReporter(HTTPClient &http, Clock &clock, std::filesystem::path folder);
    ~CrashReporter() override;
    CrashReporter(const CrashReporter &) = delete;
    CrashReporter &operator=(const CrashReporter &) = delete;

    /// See the class comment. An address that is not a valid crash-report address, or a folder
    /// that cannot be made, logs one line and returns false. A running reporter is closed first.
    bool start(const CrashReportOptions &options, MainQueue &mainQueue) override;
    /// Ends the session as exited, stops hang tracking and removes the crash handlers.
    void close();
    /// Waits until every envelope queued so far has been sent or has failed.
    void flush();
    bool isRunning() const { return m_running; }

    /// The process's reporter over libcurl and the system clock, spooling to
    /// "<XDG state>/sayvelo/crashes" (without a home folder, a folder of this user's in the
    /// temporary directory); made on first use, closed when the process exits normally.
    static CrashReporter &process();

    /// At most this many crash records wait for sending; older ones are dropped.
    static constexpr std::size_t kMaxPendingRecords = 16;

private:
    struct Session {
        std::string id;
        Instant started;
        std::string release;
        std::string environment;
    };

    std::optional<Session> takePreviousSession();
    std::vector<std::filesystem::path> movePendingRecords();
    /// The spool file opened for the crash handler; -1 when no regular file can be had.
    int openSpool();
    void sendPrevious(std::vector<std::filesystem::path> records, std::optional<Session> previous);
    void reportHang();
    void queueEnvelope(std::optional<CrashEvent> event, std::vector<SessionUpdate> sessions);
    SessionUpdate update(const Session &session, std::string status, bool initial,
                         int errors) const;

    Logger m_log;
    HTTPClient &m_http;
    Clock &m_clock;
    std::filesystem::path m_folder;
    CrashReportOptions m_options;
    std::optional<CrashReportDSN> m_dsn;
    std::optional<Session> m_session;
    int m_spoolFd = -1;
    bool m_running = false;
    // Queued sends carry copies of what they need; the watchdog, which queues hang events,
    // goes before the sending thread.
    ThreadPool m_sender{1};
    std::unique_ptr<HangWatchdog> m_watchdog;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
};

} // namespace sayvelo
