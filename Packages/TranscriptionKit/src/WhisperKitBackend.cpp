// The on-device engine over a kept-warm whisper-server.
#include "TranscriptionKit/WhisperKitBackend.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"
#include "WhisperServerEngine.hpp"

#include <AudioKit/AudioError.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <Core/Assert.hpp>
#include <Core/Mutex.hpp>
#include <Core/UnicodeText.hpp>
#include <ProcessHostKit/ProcessorShare.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace sayvelo {
namespace {

constexpr std::string_view kEngine = "whisper.cpp";

TranscriptionError initializationFailed(const std::string &description)
{
    return TranscriptionError::networkError(std::string(kEngine) +
                                            " initialization failed: " + description);
}

TranscriptionError engineFailed(const std::string &description)
{
    return TranscriptionError::networkError(std::string(kEngine) + ": " + description);
}

// whisper.cpp names the detected language in full ("english") where whisper-cli and every
// other engine give its ISO 639 code ("en").
std::optional<std::string> languageCode(std::string_view name)
{
    static const std::map<std::string_view, std::string_view> kCodes = {
        {"afrikaans", "af"},  {"albanian", "sq"},   {"amharic", "am"},     {"arabic", "ar"},
        {"armenian", "hy"},   {"assamese", "as"},   {"azerbaijani", "az"}, {"bashkir", "ba"},
        {"basque", "eu"},     {"belarusian", "be"}, {"bengali", "bn"},     {"bosnian", "bs"},
        {"breton", "br"},     {"bulgarian", "bg"},  {"cantonese", "yue"},  {"catalan", "ca"},
        {"chinese", "zh"},    {"croatian", "hr"},   {"czech", "cs"},       {"danish", "da"},
        {"dutch", "nl"},      {"english", "en"},    {"estonian", "et"},    {"faroese", "fo"},
        {"finnish", "fi"},    {"french", "fr"},     {"galician", "gl"},    {"georgian", "ka"},
        {"german", "de"},     {"greek", "el"},      {"gujarati", "gu"},    {"haitian creole", "ht"},
        {"hausa", "ha"},      {"hawaiian", "haw"},  {"hebrew", "he"},      {"hindi", "hi"},
        {"hungarian", "hu"},  {"icelandic", "is"},  {"indonesian", "id"},  {"italian", "it"},
        {"japanese", "ja"},   {"javanese", "jw"},   {"kannada", "kn"},     {"kazakh", "kk"},
        {"khmer", "km"},      {"korean", "ko"},     {"lao", "lo"},         {"latin", "la"},
        {"latvian", "lv"},    {"lingala", "ln"},    {"lithuanian", "lt"},  {"luxembourgish", "lb"},
        {"macedonian", "mk"}, {"malagasy", "mg"},   {"malay", "ms"},       {"malayalam", "ml"},
        {"maltese", "mt"},    {"maori", "mi"},      {"marathi", "mr"},     {"mongolian", "mn"},
        {"myanmar", "my"},    {"nepali", "ne"},     {"norwegian", "no"},   {"nynorsk", "nn"},
        {"occitan", "oc"},    {"pashto", "ps"},     {"persian", "fa"},     {"polish", "pl"},
        {"portuguese", "pt"}, {"punjabi", "pa"},    {"romanian", "ro"},    {"russian", "ru"},
        {"sanskrit", "sa"},   {"serbian", "sr"},    {"shona", "sn"},       {"sindhi", "sd"},
        {"sinhala", "si"},    {"slovak", "sk"},     {"slovenian", "sl"},   {"somali", "so"},
        {"spanish", "es"},    {"sundanese", "su"},  {"swahili", "sw"},     {"swedish", "sv"},
        {"tagalog", "tl"},    {"tajik", "tg"},      {"tamil", "ta"},       {"tatar", "tt"},
        {"telugu", "te"},     {"thai", "th"},       {"tibetan", "bo"},     {"turkish", "tr"},
        {"turkmen", "tk"},    {"ukrainian", "uk"},  {"urdu", "ur"},        {"uzbek", "uz"},
        {"vietnamese", "vi"}, {"welsh", "cy"},      {"yiddish", "yi"},     {"yoruba", "yo"},
    };
    const auto found = kCodes.find(name);
    if (found == kCodes.end()) {
        return std::nullopt;
    }
    return std::string(found->second);
}

// What whisper-server does with connections (cpp-httplib inside it): it closes one after this
// many requests, and one idle for this long.
constexpr int kRequestsPerConnection = 100;
constexpr auto kServerIdleLimit = std::chrono::seconds(5);
// Requests the current connection keeps in hand while a replacement starts (loading a model
// takes well under a second; this is half a minute of light requests).
constexpr int kReserveRequests = 10;
// After a replacement failed to start, the old server carries on for this long before the next
// try.
constexpr auto kRetryReplacementAfter = std::chrono::seconds(30);
// How often the processors' use is read, and how far back the readings count: a team is what
// three quarters of the window's readings allow (all but one of the first few), so a load that
// comes and goes for seconds at a time is met by a team that fits its busy moments, while the
// brief peaks of a desktop's ordinary work (a compile, a page load) do not hold the team down.
constexpr auto kReadingInterval = std::chrono::seconds(2);
constexpr auto kLoadWindow = std::chrono::seconds(30);
// A larger team is started only when every reading of this long allowed it: a team grown in a
// lull between the busy moments of a load that comes back stalls at every step until it has
// shrunk again, while one kept small a while longer only decodes slower. Where no processor was
// idle at any reading of the load window there was no lull to mistake: the load changed its
// make-up (fewer groups share the processors), and one window of it is enough.
constexpr auto kGrowthWindow = std::chrono::seconds(60);
// A reading with less than this idle saw every processor busy.
constexpr double kIdleProcessor = 1.0;
// A smaller team is started once this many readings in a row want it: a load that stays is
// seen within seconds, while a desktop's brief peaks (a link, a program starting, a page load)
// last up to three readings, and a team shrunk for one waits a whole growth window
// to grow back.
constexpr std::size_t kShrinkReadings = 4;
// The team of a server started before the load has been read once: whisper.cpp's own default.
constexpr int kUnreadTeam = 4;

// Whether a server running `current` threads is replaced by one of `wanted`: a team a quarter
// too large stalls, one a third too small only decodes slower, and a restart loads the model
// again.
bool worthShrinking(int current, int wanted)
{
    return 4 * wanted <= 3 * current;
}
bool worthGrowing(int current, int wanted)
{
    return 3 * wanted >= 4 * current;
}

} // namespace

// The servers and their upkeep. Tasks on the clock hold it weakly; the replacement thread is
// joined by the backend before it lets go of it.
struct WhisperKitBackend::State {
    using Starter =
        std::function<std::unique_ptr<WhisperServerEngine>(int, std::string_view, std::stop_token)>;
    using Reader = std::function<std::optional<ProcessorUse>(std::chrono::duration<double>,
                                                             const std::set<int> &)>;

    State(Logger logger, Clock &timeSource, std::chrono::milliseconds interval, int usableCores,
          int fixedThreads, Reader reader, Starter starter)
        : log(std::move(logger)), clock(timeSource), keepAliveInterval(interval),
          cores(usableCores), fixedTeam(fixedThreads), readUse(std::move(reader)),
          start(std::move(starter))
    {
    }

    const Logger log;
    Clock &clock;
    const std::chrono::milliseconds keepAliveInterval;
    const int cores;
    // The threads every server gets, or 0 to follow the load.
    const int fixedTeam;
    // Called by the load's reading task alone, one reading at a time.
    const Reader readUse;
    const Starter start;

    // The connections `engine` may serve while its thread teams fit in the cores.
    int connectionsPerServer(const WhisperServerEngine &engine) const
    {
        return std::max(1, cores / engine.threads());
    }

    struct Reading {
        Clock::TimePoint at;
        int team;
        bool everyProcessorBusy;
    };

    mutable Mutex mutex;
    std::condition_variable_any changed;
    // Shared with requests in flight.
    std::shared_ptr<WhisperServerEngine> current SAYVELO_GUARDED_BY(mutex);
    // Requests in flight on any server; a replacement takes over only when there are none.
    int inUse SAYVELO_GUARDED_BY(mutex) = 0;
    bool starting SAYVELO_GUARDED_BY(mutex) = false;
    bool closing SAYVELO_GUARDED_BY(mutex) = false;
    // Why the next server a recording starts is started.
    std::string_view nextStartReason SAYVELO_GUARDED_BY(mutex) = "first-use";
    std::optional<Clock::TimerId> timer SAYVELO_GUARDED_BY(mutex);
    std::optional<Clock::TimerId> loadTimer SAYVELO_GUARDED_BY(mutex);
    std::optional<Clock::TimePoint> lastReading SAYVELO_GUARDED_BY(mutex);
    // The teams the load allowed, over the last `kGrowthWindow`.
    std::deque<Reading> readings SAYVELO_GUARDED_BY(mutex);
    // Whether the running server's team was chosen before the load had been read.
    bool unreadTeam SAYVELO_GUARDED_BY(mutex) = false;
    std::optional<Clock::TimePoint> lastLoadRestart SAYVELO_GUARDED_BY(mutex);
    std::optional<Clock::TimePoint> noReplacementBefore SAYVELO_GUARDED_BY(mutex);
    std::jthread replacer SAYVELO_GUARDED_BY(mutex);

    // The team a server started now gets: the largest that three quarters of the load window's
    // readings allowed, and never what one reading alone allowed (a load that stays is seen
    // again two seconds later).
    int wantedTeam() const SAYVELO_REQUIRES(mutex)
    {
        if (fixedTeam > 0) {
            return fixedTeam;
        }
        if (readings.empty()) {
            return std::min(kUnreadTeam, cores);
        }
        std::vector<int> teams;
        for (const auto &reading : readings) {
            if (readings.back().at - reading.at <= kLoadWindow) {
                teams.push_back(reading.team);
            }
        }
        const std::size_t rank = teams.size() < 2 ? 0 : std::max<std::size_t>(1, teams.size() / 4);
        const auto quarter = teams.begin() + static_cast<std::ptrdiff_t>(rank);
        std::nth_element(teams.begin(), quarter, teams.end());
        return *quarter;
    }

    // The team every reading of the last `window` allowed; called only once there are readings.
    int quietestTeam(Clock::Duration window) const SAYVELO_REQUIRES(mutex)
    {
        int team = cores;
        for (const auto &reading : readings) {
            if (readings.back().at - reading.at <= window) {
                team = std::min(team, reading.team);
            }
        }
        return team;
    }

    // Whether no processor was idle at any reading of the last `window`.
    bool busyThroughout(Clock::Duration window) const SAYVELO_REQUIRES(mutex)
    {
        const auto last = readings.back().at;
        return std::all_of(readings.begin(), readings.end(), [&](const Reading &reading) {
            return last - reading.at > window || reading.everyProcessorBusy;
        });
    }

    // The team every one of the last `kShrinkReadings` readings wanted at most; `wanted` while
    // there are fewer readings than that.
    int recentTeam(int wanted) const SAYVELO_REQUIRES(mutex)
    {
        if (readings.size() < kShrinkReadings) {
            return wanted;
        }
        int team = 0;
        for (auto reading = readings.end() - kShrinkReadings; reading != readings.end();
             ++reading) {
            team = std::max(team, reading->team);
        }
        return team;
    }

    // The next keep-alive check falls due when the connection has been idle for the interval.
    // This and the next two are called with `mutex` held.
    void scheduleTick(const std::shared_ptr<State> &self) SAYVELO_REQUIRES(mutex)
    {
        if (closing || !current) {
            return;
        }
        if (timer) {
            clock.cancel(*timer);
        }
        const auto due = current->usage().lastUse + keepAliveInterval;
        // Not sooner than this while a request is in flight: it moves the idle moment on.
        const auto delay =
            std::max<Clock::Duration>(due - clock.monotonicNow(), keepAliveInterval / 10);
        timer = clock.schedule(delay, [weak = std::weak_ptr<State>(self)] {
            if (const auto state = weak.lock()) {
                state->tick(state);
            }
        });
    }

    // Starts a fresh server in the background; it takes over at the next idle moment. Returns
    // whether one is on its way.
    bool replace(const std::shared_ptr<State> &self, std::string_view reason, int threads)
        SAYVELO_REQUIRES(mutex)
    {
        if (starting) {
            return true;
        }
        if (closing || (noReplacementBefore && clock.monotonicNow() < *noReplacementBefore)) {
            return false;
        }
        starting = true;
        // A previous replacement thread has already finished its work (`starting` was false).
        replacer = std::jthread([this, self, threads, reason](std::stop_token stop) {
            runReplacement(self, threads, reason, stop);
        });
        return true;
    }

    void runReplacement(const std::shared_ptr<State> &self, int threads, std::string_view reason,
                        std::stop_token stop)
    {
        std::unique_ptr<WhisperServerEngine> fresh;
        try {
            fresh = start(threads, reason, stop);
        } catch (const std::exception &error) {
            log->warn("engine.replacement-failed reason={}", error.what());
        }
        std::shared_ptr<WhisperServerEngine> retired;
        {
            MutexLock lock(mutex);
            if (fresh) {
                changed.wait(lock, stop, [&]() SAYVELO_REQUIRES(mutex) { return inUse == 0; });
            }
            if (fresh && !stop.stop_requested() && !closing) {
                retired = std::move(current);
                current = std::move(fresh);
                noReplacementBefore.reset();
                log->info("engine.replaced pid={} threads={}", current->pid(), current->threads());
                changed.notify_all();
            } else if (!fresh) {
                noReplacementBefore = clock.monotonicNow() + kRetryReplacementAfter;
            }
            // Also after a failed start: the old server (if alive) stays warm until the next try.
            scheduleTick(self);
        }
        // Stopping the old server takes a moment; nobody waits for it.
        retired.reset();
        fresh.reset();
        MutexLock lock(mutex);
        starting = false;
        changed.notify_all();
    }

    // Replaces the server before it would serve more connections than keep its thread teams
    // within the cores.
    void replaceIfDue(const std::shared_ptr<State> &self) SAYVELO_REQUIRES(mutex)
    {
        if (!current || starting) {
            return;
        }
        const auto usage = current->usage();
        const int allowed = connectionsPerServer(*current);
        if (usage.connections > allowed) {
            (void)replace(self, "connections", current->threads());
        } else if (usage.connections == allowed &&
                   usage.requestsOnConnection >= kRequestsPerConnection - kReserveRequests) {
            (void)replace(self, "requests", current->threads());
        }
    }

    // Follows the load with a fresh server when the team it wants differs enough from the
    // running one's: a smaller team once four readings in a row want it (not within a third of
    // the load's window of the last such restart), a larger one only when every reading of the
    // last minute allows it (of the last window, where every processor stayed busy) and the last
    // restart for the load is a window old. A server started before the load was read follows
    // the first window of readings either way. Called right after a reading was taken.
    void followLoad(const std::shared_ptr<State> &self) SAYVELO_REQUIRES(mutex)
    {
        if (fixedTeam > 0 || !current || starting || closing) {
            return;
        }
        const auto now = clock.monotonicNow();
        const auto sinceRestart = lastLoadRestart ? now - *lastLoadRestart : Clock::Duration::max();
        if (sinceRestart < kLoadWindow / 3) {
            return;
        }
        const int running = current->threads();
        const int wanted = wantedTeam();
        const int smaller = std::min(wanted, recentTeam(wanted));
        const bool steadyLoad = busyThroughout(kLoadWindow);
        const auto growthWindow = unreadTeam || steadyLoad ? kLoadWindow : kGrowthWindow;
        const bool growthWindowSeen = now - readings.front().at >= growthWindow - kReadingInterval;
        std::optional<int> team;
        if (worthShrinking(running, smaller)) {
            team = smaller;
        } else if (growthWindowSeen && sinceRestart >= kLoadWindow) {
            if (const int larger = quietestTeam(growthWindow); worthGrowing(running, larger)) {
                // A steady load's reading taken as it changed allowed less than the load now
                // does; the window's three quarters leave it out, where growing to it first
                // would hold the team there for another window.
                team = steadyLoad ? std::max(larger, wanted) : larger;
            }
        }
        if (team && replace(self, "load", *team)) {
            lastLoadRestart = now;
            unreadTeam = false;
        }
    }

    void scheduleLoadReading(const std::shared_ptr<State> &self) SAYVELO_REQUIRES(mutex)
    {
        if (closing || fixedTeam > 0) {
            return;
        }
        loadTimer = clock.schedule(kReadingInterval, [weak = std::weak_ptr<State>(self)] {
            if (const auto state = weak.lock()) {
                state->readLoad(state);
            }
        });
    }

    // One reading of the processors' use, on a clock worker. The reading looks through every
    // process (milliseconds, more on a machine with thousands), so it is taken outside the lock
    // and never for a recording.
    void readLoad(const std::shared_ptr<State> &self)
    {
        std::set<int> ownSessions;
        std::optional<Clock::TimePoint> since;
        {
            MutexLock lock(mutex);
            loadTimer.reset();
            if (closing) {
                return;
            }
            // Each server leads a session of its own; its decoding is not other work.
            if (current) {
                ownSessions.insert(current->pid());
            }
            since = lastReading;
        }
        const auto at = clock.monotonicNow();
        std::optional<int> team;
        bool everyProcessorBusy = false;
        try {
            if (const auto use = readUse(since ? at - *since : kReadingInterval, ownSessions)) {
                team = teamSizeFor(cores, *use);
                everyProcessorBusy = use->idle < kIdleProcessor;
                log->debug("engine.load groups={} idle={:.1f} team={}", use->byGroup.size(),
                           use->idle, *team);
            }
        } catch (const std::exception &error) {
            log->warn("engine.load-unread reason={}", error.what());
        }
        MutexLock lock(mutex);
        if (closing) {
            return;
        }
        lastReading = at;
        if (team) {
            readings.push_back({at, *team, everyProcessorBusy});
            while (!readings.empty() && at - readings.front().at > kGrowthWindow) {
                readings.pop_front();
            }
            followLoad(self);
        }
        scheduleLoadReading(self);
    }

    // The server for a request, counted in flight until `release`. Started here when there is
    // none or it has died; a start already under way is waited for rather than doubled. `stop`
    // abandons the wait or the start (the model's fetch included). Reads nothing of the load:
    // the team comes from the readings taken in the background.
    std::shared_ptr<WhisperServerEngine> acquire(const std::shared_ptr<State> &self,
                                                 std::stop_token stop)
    {
        std::shared_ptr<WhisperServerEngine> dead;
        MutexLock lock(mutex);
        for (;;) {
            if (current && current->isRunning()) {
                ++inUse;
                return current;
            }
            if (current) {
                log->warn("engine.died pid={}", current->pid());
                nextStartReason = "died";
                dead = std::move(current);
            }
            if (!starting) {
                break;
            }
            // A server on its way is taken rather than another started.
            if (!changed.wait(lock, stop, [&]() SAYVELO_REQUIRES(mutex) {
                    return !starting || (current && current->isRunning());
                })) {
                throw initializationFailed("the start was stopped");
            }
        }
        starting = true;
        const int threads = wantedTeam();
        unreadTeam = readings.empty();
        const auto reason = nextStartReason;
        lock.unlock();
        dead.reset();
        std::unique_ptr<WhisperServerEngine> fresh;
        try {
            fresh = start(threads, reason, stop);
        } catch (...) {
            lock.lock();
            starting = false;
            nextStartReason = "retry";
            changed.notify_all();
            throw;
        }
        lock.lock();
        starting = false;
        current = std::move(fresh);
        ++inUse;
        scheduleTick(self);
        changed.notify_all();
        return current;
    }

    void release(const std::shared_ptr<State> &self)
    {
        MutexLock lock(mutex);
        --inUse;
        changed.notify_all();
        replaceIfDue(self);
    }

    void drop(const std::shared_ptr<WhisperServerEngine> &engine)
    {
        MutexLock lock(mutex);
        if (current == engine) {
            current.reset();
            nextStartReason = "lost";
        }
    }

    void tick(const std::shared_ptr<State> &self)
    {
        std::shared_ptr<WhisperServerEngine> dead;
        MutexLock lock(mutex);
        timer.reset();
        if (closing || !current) {
            return;
        }
        if (!current->isRunning()) {
            log->warn("engine.died pid={}", current->pid());
            dead = std::move(current);
            nextStartReason = "died";
            // Without a server the next dictation starts one itself.
            unreadTeam = readings.empty();
            (void)replace(self, "died", wantedTeam());
            return;
        }
        const auto usage = current->usage();
        const auto idle = clock.monotonicNow() - usage.lastUse;
        if (inUse == 0 && idle >= keepAliveInterval) {
            // The server has closed the connection (the machine slept); another one would cost
            // it a thread team too many.
            if (idle >= kServerIdleLimit && usage.connections >= connectionsPerServer(*current) &&
                replace(self, "idle", current->threads())) {
                return;
            }
            const auto engine = current;
            ++inUse;
            lock.unlock();
            (void)engine->ping();
            lock.lock();
            --inUse;
            changed.notify_all();
            if (closing) {
                return;
            }
        }
        replaceIfDue(self);
        scheduleTick(self);
    }
};

WhisperKitBackend::WhisperKitBackend(std::string modelName,
                                     std::optional<std::filesystem::path> modelFolder,
                                     std::shared_ptr<ModelDownloader> models,
                                     ServerSettings settings)
    : m_log(Log::make("WhisperKitBackend")), m_modelName(std::move(modelName)),
      m_modelFolder(std::move(modelFolder)), m_models(std::move(models)),
      m_settings(std::move(settings))
{
    SAYVELO_ASSERT(m_models && "the on-device engine needs the model store");
    SAYVELO_ASSERT(m_settings.clock && "the on-device engine needs a clock");
    auto reader = m_settings.processorUse;
    if (!reader) {
        reader = [meter = std::make_shared<ProcessorUseMeter>(schedulingGroups()),
                  cores = availableCores()](std::chrono::duration<double> elapsed,
                                            const std::set<int> &ownSessions) {
            return meter->read(elapsed, cores, ownSessions);
        };
    }
    m_state = std::make_shared<State>(
        m_log, *m_settings.clock, m_settings.keepAliveInterval, availableCores(),
        std::max(0, m_settings.threads), std::move(reader),
        [this](int threads, std::string_view reason, std::stop_token stop) {
            m_log->info("engine.start reason={} threads={}", reason, threads);
            return startServer(threads, std::move(stop));
        });
    MutexLock lock(m_state->mutex);
    m_state->scheduleLoadReading(m_state);
}

WhisperKitBackend::~WhisperKitBackend()
{
    std::jthread replacer;
    {
        MutexLock lock(m_state->mutex);
        m_state->closing = true;
        for (auto *timer : {&m_state->timer, &m_state->loadTimer}) {
            if (*timer) {
                m_state->clock.cancel(**timer);
                timer->reset();
            }
        }
        replacer = std::move(m_state->replacer);
    }
    replacer.request_stop();
    if (replacer.joinable()) {
        replacer.join();
    }
}

std::string WhisperKitBackend::name() const
{
    return "whisperKit";
}

bool WhisperKitBackend::isLoaded() const
{
    MutexLock lock(m_state->mutex);
    return m_state->current != nullptr;
}

bool WhisperKitBackend::isStartingServer() const
{
    MutexLock lock(m_state->mutex);
    return m_state->starting;
}

std::filesystem::path WhisperKitBackend::locateModel(std::stop_token stop)
{
    const auto fileName = ModelDownloader::modelFileName(m_modelName);
    if (!fileName) {
        throw initializationFailed("unknown model variant \"" + m_modelName + "\"");
    }
    if (m_modelFolder) {
        return *m_modelFolder / *fileName;
    }
    const auto stored = m_models->modelFile(m_modelName);
    if (!stored) {
        throw initializationFailed("no documents folder to keep models in");
    }
    if (!m_models->isInstalled(m_modelName)) {
        m_log->info("model.fetch variant={}", m_modelName);
        auto download = m_models->downloadProgress(m_modelName);
        while (download->next(stop)) {
        }
        // Leaving the scope cancels the transfer at once.
        if (stop.stop_requested()) {
            throw initializationFailed("fetching the model " + *fileName + " was stopped");
        }
        if (!m_models->isInstalled(m_modelName)) {
            throw initializationFailed("the model " + *fileName + " could not be downloaded: " +
                                       download->failure().value_or("unknown reason"));
        }
    }
    return *stored;
}

int WhisperKitBackend::wantedThreads() const
{
    MutexLock lock(m_state->mutex);
    return m_state->wantedTeam();
}

std::unique_ptr<WhisperServerEngine> WhisperKitBackend::startServer(int threads,
                                                                    std::stop_token stop)
{
    const auto server = findWhisperServer(m_settings.whisperCliPath);
    if (!server) {
        const bool besideCli =
            m_settings.whisperCliPath && m_settings.whisperCliPath->is_absolute();
        throw initializationFailed(
            std::string("whisper-server was not found ") +
            (besideCli ? "beside the configured whisper-cli or " : "") +
            "on PATH; install whisper.cpp (its whisper-server program) to transcribe on this "
            "computer");
    }
    const auto model = locateModel(stop);
    try {
        auto engine = WhisperServerEngine::start(
            *server, model, {m_settings.startTimeout, threads, &m_state->clock}, std::move(stop));
        m_log->info("engine.started variant={} pid={} threads={}", m_modelName, engine->pid(),
                    threads);
        return engine;
    } catch (const TranscriptionError &error) {
        m_log->warn("engine.start-failed reason={}", error.reason());
        throw initializationFailed(error.reason());
    }
}

void WhisperKitBackend::prepare()
{
    (void)m_state->acquire(m_state, {});
    m_state->release(m_state);
}

TranscriptionResult WhisperKitBackend::transcribe(const PCMBuffer &audio,
                                                  const TranscriptionOptions &,
                                                  std::stop_token stop)
{
    if (audio.sampleCount() < 1) {
        throw TranscriptionError::emptyAudio();
    }
    const auto engine = m_state->acquire(m_state, stop);
    struct InFlight {
        const std::shared_ptr<State> &state;
        ~InFlight() { state->release(state); }
    } inFlight{m_state};
    std::string wav;
    try {
        wav = WAVEncoder::encode(audio);
    } catch (const AudioError &error) {
        throw engineFailed(error.userMessage());
    }
    std::string answer;
    try {
        answer = engine->infer(wav);
    } catch (const TranscriptionError &error) {
        if (error.kind() == TranscriptionError::Kind::HttpError) {
            throw engineFailed("HTTP " + std::to_string(error.status()) + ": " +
                               error.body().substr(0, 200));
        }
        // The connection is lost: a server that died or hangs mid-request is stopped here and
        // started afresh next time.
        m_log->warn("engine.lost reason={}", error.reason());
        m_state->drop(engine);
        throw engineFailed(error.reason());
    }
    return parseInferenceResponse(answer);
}

TranscriptionResult WhisperKitBackend::parseInferenceResponse(std::string_view body)
{
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception &error) {
        throw TranscriptionError::decodingError(error.what());
    }
    if (!json.is_object()) {
        throw TranscriptionError::decodingError(std::string(kEngine) + " returned no result");
    }
    try {
        std::string text;
        if (const auto segments = json.find("segments");
            segments != json.end() && segments->is_array()) {
            for (const auto &segment : *segments) {
                text += segment.at("text").get<std::string>();
            }
        } else if (const auto whole = json.find("text"); whole != json.end()) {
            text = whole->get<std::string>();
        } else {
            throw TranscriptionError::decodingError(std::string(kEngine) + " returned no result");
        }
        TranscriptionResult result{unicode::trimmed(text), std::nullopt, std::nullopt};
        // whisper-server names the language in full under "language", and again under
        // "detected_language" when it also weighs every language.
        for (const char *key : {"language", "detected_language"}) {
            if (const auto name = json.find(key); name != json.end() && name->is_string()) {
                result.language =
                    languageCode(name->get<std::string>()).value_or(name->get<std::string>());
                break;
            }
        }
        if (const auto duration = json.find("duration");
            duration != json.end() && duration->is_number()) {
            result.duration = duration->get<double>();
        }
        return result;
    } catch (const nlohmann::json::exception &error) {
        throw TranscriptionError::decodingError(error.what());
    }
}

} // namespace sayvelo
