// Spool, sessions and sending. The spool is opened before anything can crash; everything that
// reads or sends runs on the sending thread so start-up never waits for the network.
#include "Telemetry/CrashReporter.hpp"

#include "Telemetry/CrashRecord.hpp"
#include "Telemetry/CrashSignals.hpp"
#include "Telemetry/HangWatchdog.hpp"

#include <Core/SystemClock.hpp>
#include <Core/Uuid.hpp>
#include <Core/XdgPaths.hpp>
#include <Support/AppVersion.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

constexpr const char *kSpoolName = "crash.spool";
constexpr const char *kSessionName = "session.json";
constexpr const char *kRecordExtension = ".crash";
constexpr std::chrono::seconds kSendTimeout{15};

std::string readFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream contents;
    contents << in.rdbuf();
    return contents.str();
}

bool writeFile(const fs::path &path, const std::string &contents)
{
    const fs::path temporary = fs::path(path).concat(".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << contents;
        if (!out) {
            return false;
        }
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    return !error;
}

std::int64_t secondsOf(Instant instant)
{
    return std::chrono::duration_cast<std::chrono::seconds>(instant.time_since_epoch()).count();
}

/// What one send needs, copied so a restart on the main thread never races it.
struct Destination {
    CrashReportDSN dsn;
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
};

// True when the service took the envelope or refused it for good (so it is not sent again).
bool sendEnvelope(HTTPClient &http, Clock &clock, const Logger &log, const Destination &to,
                  std::optional<CrashEvent> event, const std::vector<SessionUpdate> &sessions)
{
    if (event && to.beforeSend) {
        event = to.beforeSend(std::move(*event));
        if (!event && sessions.empty()) {
            return true;
        }
    }
    HTTPRequest request;
    request.method = "POST";
    request.url = to.dsn.envelopeURL();
    request.setHeader("Content-Type", "application/x-sentry-envelope");
    request.setHeader("X-Sentry-Auth", to.dsn.authHeader("sayvelo.crash/" + appShortVersion()));
    request.body = makeEnvelope(to.dsn.publicText(), event, sessions, clock.now());
    request.timeout = kSendTimeout;
    try {
        const auto response = http.send(request);
        if (response.status >= 200 && response.status < 300) {
            return true;
        }
        log->warn("crash report refused status={}", response.status);
        // Too many requests or a server fault: worth another try at the next start.
        return response.status != 429 && response.status < 500;
    } catch (const TranscriptionError &error) {
        log->warn("crash report not sent reason=\"{}\"", error.reason());
        return false;
    }
}

} // namespace

CrashReporter::CrashReporter(HTTPClient &http, Clock &clock, std::filesystem::path folder)
    : m_log(Log::make("Sentry")), m_http(http), m_clock(clock), m_folder(std::move(folder))
{
}

CrashReporter::~CrashReporter()
{
    m_watchdog.reset();
    if (m_running) {
        CrashSignals::uninstall();
        ::close(m_spoolFd);
    }
}

CrashReporter &CrashReporter::process()
{
    struct Process {
        SystemClock clock;
        CurlHTTPClient http{clock};
        CrashReporter reporter{http, clock, folder()};

        static fs::path folder()
        {
            auto state = XdgPaths::stateHome().value_or(fs::temp_directory_path());
            return state / "sayvelo" / "crashes";
        }
    };
    static Process instance;
    // Registered after the instance exists, so it runs before the instance is destroyed.
    static const bool closesAtExit = (std::atexit([] { instance.reporter.close(); }), true);
    (void)closesAtExit;
    return instance.reporter;
}

bool CrashReporter::start(const CrashReportOptions &options, MainQueue &mainQueue)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    close();
    auto dsn = CrashReportDSN::parse(options.dsn);
    if (!dsn) {
        m_log->warn("crash reporting disabled: the crash-report address is not valid");
        return false;
    }
    std::error_code error;
    fs::create_directories(m_folder, error);
    fs::permissions(m_folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
        m_log->warn("crash reporting disabled: no folder for crash records ({})", error.message());
        return false;
    }
    m_options = options;
    m_dsn = std::move(dsn);

    // The earlier run's record moves aside before this run's spool replaces it.
    auto records = movePendingRecords();
    m_spoolFd = ::open((m_folder / kSpoolName).c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_spoolFd < 0) {
        m_log->warn("crash reporting disabled: the crash record file cannot be opened");
        return false;
    }
    auto previous = takePreviousSession();

    m_session = Session{Uuid::random().lowercaseString(), m_clock.now(), m_options.releaseName,
                        m_options.environment};
    if (m_options.enableAutoSessionTracking) {
        const nlohmann::json saved = {{"sid", m_session->id},
                                      {"started", secondsOf(m_session->started)},
                                      {"release", m_session->release},
                                      {"environment", m_session->environment}};
        writeFile(m_folder / kSessionName, saved.dump());
    }
    CrashSignals::install(m_spoolFd,
                          CrashRecord::headerFor(m_session->release, m_session->environment,
                                                 m_session->id, m_session->started));
    m_running = true;

    sendPrevious(std::move(records), std::move(previous));
    if (m_options.enableAutoSessionTracking) {
        queueEnvelope(std::nullopt, {update(*m_session, "ok", true, 0)});
    }
    if (m_options.enableAppHangTracking) {
        m_watchdog = std::make_unique<HangWatchdog>(
            mainQueue, m_clock,
            std::chrono::duration_cast<Clock::Duration>(m_options.appHangTimeout),
            [this] { reportHang(); });
    }
    return true;
}

void CrashReporter::close()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!m_running) {
        return;
    }
    m_watchdog.reset();
    CrashSignals::uninstall();
    ::close(m_spoolFd);
    m_spoolFd = -1;
    m_running = false;
    if (m_options.enableAutoSessionTracking && m_session) {
        queueEnvelope(std::nullopt, {update(*m_session, "exited", false, 0)});
        std::error_code ignored;
        fs::remove(m_folder / kSessionName, ignored);
    }
    m_session.reset();
}

void CrashReporter::flush()
{
    std::promise<void> done;
    auto finished = done.get_future();
    m_sender.post([&done] { done.set_value(); });
    finished.wait();
}

std::optional<CrashReporter::Session> CrashReporter::takePreviousSession()
{
    const fs::path path = m_folder / kSessionName;
    std::error_code error;
    if (!fs::exists(path, error)) {
        return std::nullopt;
    }
    const auto saved = nlohmann::json::parse(readFile(path), nullptr, false);
    fs::remove(path, error);
    if (!saved.is_object() || !saved.contains("sid") || !saved["sid"].is_string()) {
        return std::nullopt;
    }
    return Session{saved["sid"].get<std::string>(),
                   Instant{std::chrono::seconds{saved.value("started", std::int64_t{0})}},
                   saved.value("release", std::string()),
                   saved.value("environment", std::string())};
}

std::vector<fs::path> CrashReporter::movePendingRecords()
{
    std::error_code error;
    const fs::path spool = m_folder / kSpoolName;
    if (fs::is_regular_file(spool, error) && fs::file_size(spool, error) > 0 && !error) {
        fs::rename(spool, m_folder / (newEventID() + kRecordExtension), error);
    }
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    for (const auto &entry : fs::directory_iterator(m_folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == kRecordExtension) {
            found.emplace_back(entry.last_write_time(error), entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    while (found.size() > kMaxPendingRecords) {
        fs::remove(found.front().second, error);
        found.erase(found.begin());
    }
    std::vector<fs::path> records;
    for (auto &[time, path] : found) {
        records.push_back(std::move(path));
    }
    return records;
}

void CrashReporter::sendPrevious(std::vector<fs::path> records, std::optional<Session> previous)
{
    m_sender.post([this, records = std::move(records), previous = std::move(previous),
                   to = Destination{*m_dsn, m_options.beforeSend},
                   tracking = m_options.enableAutoSessionTracking]() mutable {
        bool previousEnded = false;
        for (const auto &path : records) {
            const auto record = CrashRecord::parse(readFile(path));
            std::error_code ignored;
            if (!record) {
                fs::remove(path, ignored);
                continue;
            }
            std::vector<SessionUpdate> sessions;
            if (tracking && previous && previous->id == record->sessionID && !previousEnded) {
                sessions.push_back(update(*previous, "crashed", false, 1));
                sessions.back().timestamp = record->time;
                previousEnded = true;
            }
            m_log->info("crash report from the previous run signal={}", record->signal);
            if (sendEnvelope(m_http, m_clock, m_log, to, record->symbolicate(), sessions)) {
                fs::remove(path, ignored);
            }
        }
        if (tracking && previous && !previousEnded) {
            (void)sendEnvelope(m_http, m_clock, m_log, to, std::nullopt,
                               {update(*previous, "abnormal", false, 0)});
        }
    });
}

void CrashReporter::reportHang()
{
    const auto timeout = m_options.appHangTimeout;
    CrashEvent event;
    event.eventID = newEventID();
    event.timestamp = m_clock.now();
    event.level = "error";
    event.release = m_options.releaseName;
    event.environment = m_options.environment;
    event.exception = EventException{
        "App Hanging", "App hanging for at least " + std::to_string(timeout.count()) + " ms.",
        "AppHang",     true,
        std::nullopt,  {}};
    m_log->warn("app hang timeout_ms={}", timeout.count());
    queueEnvelope(std::move(event), {});
}

void CrashReporter::queueEnvelope(std::optional<CrashEvent> event,
                                  std::vector<SessionUpdate> sessions)
{
    m_sender.post([this, to = Destination{*m_dsn, m_options.beforeSend}, event = std::move(event),
                   sessions = std::move(sessions)]() mutable {
        (void)sendEnvelope(m_http, m_clock, m_log, to, std::move(event), sessions);
    });
}

SessionUpdate CrashReporter::update(const Session &session, std::string status, bool initial,
                                    int errors) const
{
    SessionUpdate result;
    result.sessionID = session.id;
    result.initial = initial;
    result.started = session.started;
    result.timestamp = m_clock.now();
    result.status = std::move(status);
    result.errors = errors;
    result.release = session.release;
    result.environment = session.environment;
    return result;
}

} // namespace sayvelo
