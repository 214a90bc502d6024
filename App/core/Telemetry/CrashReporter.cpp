// Spool, sessions and sending. The spool is opened before anything can crash; everything that
// reads or sends runs on the sending thread so start-up never waits for the network.
#include "Telemetry/CrashReporter.hpp"

#include "Telemetry/CrashRecord.hpp"
#include "Telemetry/CrashSignals.hpp"
#include "Telemetry/HangWatchdog.hpp"

#include <Core/LeftFile.hpp>
#include <Core/SystemClock.hpp>
#include <Core/Uuid.hpp>
#include <Core/XdgPaths.hpp>
#include <Support/AppVersion.hpp>
#include <Support/PrivateFolder.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

constexpr const char *kSpoolName = "crash.spool";
constexpr const char *kSessionName = "session.json";
constexpr const char *kRecordExtension = ".crash";
// Where a file that cannot be used goes, the latest of each kind kept for a look by hand.
constexpr const char *kRejectedSessionName = "session.json.rejected";
constexpr const char *kRejectedRecordName = "crash.rejected";
constexpr std::chrono::seconds kSendTimeout{15};
// A session file is a few hundred bytes; a record is its frames plus the process's memory map.
constexpr std::size_t kMaxSessionBytes = 64 * 1024;
constexpr std::size_t kMaxRecordBytes = 4 * 1024 * 1024;

// Moves an unusable file out of the way under `asideName`, so the next start does not meet it
// again; whatever had that name before goes.
void setAside(const Logger &log, const fs::path &path, const char *asideName,
              const std::string &reason)
{
    log->warn("crash reporting set aside file={} reason=\"{}\"", path.filename().string(), reason);
    const fs::path aside = path.parent_path() / asideName;
    std::error_code error;
    fs::remove_all(aside, error);
    fs::rename(path, aside, error);
    if (error) {
        fs::remove_all(path, error);
    }
}

// Written beside and renamed over, so a crash mid-write never leaves half a file; the temporary
// name is cleared first, so nothing planted there (a pipe, a link) is opened.
bool writeFile(const fs::path &path, const std::string &contents)
{
    const fs::path temporary = fs::path(path).concat(".tmp");
    std::error_code error;
    fs::remove(temporary, error);
    const int fd = ::open(temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool written = true;
    for (std::size_t offset = 0; written && offset < contents.size();) {
        const auto count = ::write(fd, contents.data() + offset, contents.size() - offset);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        written = count > 0;
        offset += written ? std::size_t(count) : 0;
    }
    written = ::close(fd) == 0 && written;
    if (written) {
        fs::rename(temporary, path, error);
    }
    return written && !error;
}

/// A session left by the previous run, or why it cannot be used.
struct SavedSession {
    std::string id;
    Instant started;
    std::string release;
    std::string environment;
};

// Totally: a member of another type, or a time the clock cannot hold, makes the file unusable.
std::optional<SavedSession> decodeSession(const std::string &text)
{
    const auto saved = nlohmann::json::parse(text, nullptr, false);
    if (!saved.is_object()) {
        return std::nullopt;
    }
    const auto sid = saved.find("sid");
    if (sid == saved.end() || !sid->is_string() || sid->get_ref<const std::string &>().empty()) {
        return std::nullopt;
    }
    SavedSession session{sid->get<std::string>(), Instant{}, {}, {}};
    if (const auto started = saved.find("started"); started != saved.end()) {
        if (!started->is_number_unsigned()) {
            return std::nullopt;
        }
        const auto instant = instantFromEpochSeconds(started->get<std::uint64_t>());
        if (!instant) {
            return std::nullopt;
        }
        session.started = *instant;
    }
    for (auto [name, field] : {std::pair{"release", &session.release},
                               std::pair{"environment", &session.environment}}) {
        if (const auto value = saved.find(name); value != saved.end()) {
            if (!value->is_string()) {
                return std::nullopt;
            }
            *field = value->get<std::string>();
        }
    }
    return session;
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
    request.deadline = kSendTimeout;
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
    } catch (const std::exception &error) {
        // Nothing may leave the sending thread.
        log->warn("crash report not sent reason=\"{}\"", error.what());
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
            if (auto state = XdgPaths::stateHome()) {
                return *state / "sayvelo" / "crashes";
            }
            return PrivateFolder::inTemporaryDirectory("sayvelo-crashes");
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
    // Records carry the process's memory map and its frames: for this user's eyes only.
    if (const auto error = PrivateFolder::ensure(m_folder)) {
        m_log->warn("crash reporting disabled: no folder for crash records ({})", error.message());
        return false;
    }
    m_options = options;
    m_dsn = std::move(dsn);

    // The earlier run's record moves aside before this run's spool replaces it.
    auto records = movePendingRecords();
    m_spoolFd = openSpool();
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
        writeFile(m_folder / kSessionName,
                  saved.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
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
    const auto file = readLeftFile(path, kMaxSessionBytes, FileLinks::Refuse);
    switch (file.kind) {
    case LeftFile::Kind::Absent:
        return std::nullopt;
    case LeftFile::Kind::Unusable:
        setAside(m_log, path, kRejectedSessionName, file.reason);
        return std::nullopt;
    case LeftFile::Kind::Read:
        break;
    }
    auto saved = decodeSession(file.text);
    if (!saved) {
        setAside(m_log, path, kRejectedSessionName, "not a session");
        return std::nullopt;
    }
    std::error_code error;
    fs::remove(path, error);
    return Session{std::move(saved->id), saved->started, std::move(saved->release),
                   std::move(saved->environment)};
}

int CrashReporter::openSpool()
{
    const fs::path spool = m_folder / kSpoolName;
    std::error_code error;
    const auto status = fs::symlink_status(spool, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status)) {
        setAside(m_log, spool, kRejectedRecordName, "not a regular file");
    }
    // Non-blocking, so a pipe that appears meanwhile cannot hold the start waiting for a reader.
    const int fd = ::open(spool.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<fs::path> CrashReporter::movePendingRecords()
{
    std::error_code error;
    const fs::path spool = m_folder / kSpoolName;
    const auto spoolStatus = fs::symlink_status(spool, error);
    if (!error && fs::is_regular_file(spoolStatus) && fs::file_size(spool, error) > 0 && !error) {
        fs::rename(spool, m_folder / (newEventID() + kRecordExtension), error);
    }
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    for (const auto &entry : fs::directory_iterator(m_folder, error)) {
        std::error_code entryError;
        // Whatever the entry is, the reader decides whether it is a record; only its name counts.
        if (entry.path().extension() == kRecordExtension) {
            const auto time = entry.symlink_status(entryError).type() == fs::file_type::regular
                                  ? entry.last_write_time(entryError)
                                  : fs::file_time_type::min();
            found.emplace_back(entryError ? fs::file_time_type::min() : time, entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    while (found.size() > kMaxPendingRecords) {
        fs::remove_all(found.front().second, error);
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
            const auto file = readLeftFile(path, kMaxRecordBytes, FileLinks::Refuse);
            if (file.kind == LeftFile::Kind::Absent) {
                continue;
            }
            if (file.kind == LeftFile::Kind::Unusable) {
                setAside(m_log, path, kRejectedRecordName, file.reason);
                continue;
            }
            const auto record = CrashRecord::parse(file.text);
            std::error_code ignored;
            if (!record) {
                setAside(m_log, path, kRejectedRecordName, "not a complete crash record");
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
