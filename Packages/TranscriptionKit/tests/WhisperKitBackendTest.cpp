// Tests of the on-device engine against a stand-in whisper-server started as a real child.
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>
#include <TranscriptionKit/WhisperKitBackend.hpp>

#include <ProcessHostKit/ProcessorShare.hpp>

#include <TestSupport/RealClock.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <Core/SystemClock.hpp>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;
constexpr const char *kVariant = "openai_whisper-base";

PCMBuffer speech(std::size_t samples = 8000)
{
    return PCMBuffer(std::vector<float>(samples, 0.1f));
}

std::vector<std::string> readLines(const fs::path &file)
{
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> linesStartingWith(const fs::path &file, const std::string &prefix)
{
    std::vector<std::string> matching;
    for (const auto &line : readLines(file)) {
        if (line.rfind(prefix, 0) == 0) {
            matching.push_back(line);
        }
    }
    return matching;
}

std::string field(const std::string &line, const std::string &key)
{
    const auto start = line.find(key + "=");
    if (start == std::string::npos) {
        return "";
    }
    const auto from = start + key.size() + 1;
    return line.substr(from, line.find(' ', from) - from);
}

// The processors this test may run on: the server's thread teams must fit in them.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    return CPU_COUNT(&set);
}

// Whether `pid` has ended, all its threads included, and awaits its parent's reaping (the
// first thread of a process shows as ended while the others still wind down).
bool hasEnded(pid_t pid)
{
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc / "stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos) {
        return true;
    }
    std::error_code error;
    const auto threads =
        std::distance(fs::directory_iterator(proc / "task", error), fs::directory_iterator());
    return line.substr(close + 2, 1) == "Z" && threads <= 1;
}

// The manual clock's time published to the fake servers, which keep their idle limit on it:
// its milliseconds as a 64-bit integer at the start of a shared file.
class PublishedTime {
public:
    PublishedTime(const fs::path &file, ManualClock &clock) : m_clock(clock)
    {
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::ftruncate(fd, sizeof(std::int64_t)), 0);
        void *mapped =
            ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        EXPECT_NE(mapped, MAP_FAILED);
        m_value = static_cast<std::int64_t *>(mapped);
        publish();
    }
    ~PublishedTime() { ::munmap(m_value, sizeof(std::int64_t)); }
    PublishedTime(const PublishedTime &) = delete;
    PublishedTime &operator=(const PublishedTime &) = delete;

    /// Lets `duration` pass in steps of a second, calling `betweenSteps` after each. A task
    /// that falls due within a step sees its own time published only where the clock runs
    /// `publish` before each task.
    void pass(std::chrono::milliseconds duration, const std::function<void()> &betweenSteps)
    {
        for (auto left = duration; left.count() > 0; left -= kPassStep) {
            step(std::min(left, kPassStep));
            betweenSteps();
        }
    }

    /// Publishes the clock's time now (inside a step, the due time of the task it runs).
    void publish()
    {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_clock.monotonicNow().time_since_epoch());
        std::atomic_ref<std::int64_t>(*m_value).store(now.count());
    }

    /// Moves the clock on by `duration` and publishes the new time.
    void step(std::chrono::milliseconds duration = kStep)
    {
        // One step at a time, so the published time never goes back.
        std::lock_guard lock(m_stepMutex);
        m_clock.advance(duration);
        publish();
    }

private:
    static constexpr auto kStep = std::chrono::milliseconds(50);
    static constexpr auto kPassStep = std::chrono::milliseconds(1000);

    ManualClock &m_clock;
    std::mutex m_stepMutex;
    std::int64_t *m_value = nullptr;
};

// A manual clock as the backend sees it, counting the sleeps begun on it, so that a test can
// let time pass exactly once per wait of a server start.
class SteppedClock final : public Clock {
public:
    explicit SteppedClock(ManualClock &clock) : m_clock(clock) {}

    Instant now() const override { return m_clock.now(); }
    TimePoint monotonicNow() const override { return m_clock.monotonicNow(); }
    bool sleepFor(Duration duration, std::stop_token stop = {}) override
    {
        ++m_sleeps;
        return m_clock.sleepFor(duration, std::move(stop));
    }
    TimerId schedule(Duration delay, UniqueFunction<void()> task) override
    {
        return m_clock.schedule(delay, [this, task = std::move(task)]() mutable {
            if (m_beforeEachTask) {
                m_beforeEachTask();
            }
            task();
        });
    }
    bool cancel(TimerId id) override { return m_clock.cancel(id); }

    /// Runs `hook` before each task, at its due time; set before any task is scheduled.
    void setBeforeEachTask(std::function<void()> hook) { m_beforeEachTask = std::move(hook); }
    std::uint64_t sleepsBegun() const { return m_sleeps; }
    /// Whether the `count`th sleep has begun and waits for the clock (one start waits at a time,
    /// so a thread asleep now is in that sleep).
    bool isSleeping(std::uint64_t count) const
    {
        return m_sleeps >= count && m_clock.sleepingThreads() >= 1;
    }

private:
    ManualClock &m_clock;
    std::atomic<std::uint64_t> m_sleeps = 0;
    std::function<void()> m_beforeEachTask;
};

// Lets time pass while a server start waits on the clock, one step per wait, so a start goes
// as fast as the stand-in server comes up whatever else the test does with the clock.
class StartDriver {
public:
    StartDriver(const SteppedClock &clock, std::function<void()> step)
        : m_thread([&clock, step = std::move(step)](std::stop_token stop) {
              std::uint64_t stepped = 0;
              while (!stop.stop_requested()) {
                  if (test::eventually(
                          [&] { return stop.stop_requested() || clock.isSleeping(stepped + 1); },
                          std::chrono::milliseconds(100)) &&
                      !stop.stop_requested()) {
                      stepped = clock.sleepsBegun();
                      step();
                  }
              }
          })
    {
    }

private:
    std::jthread m_thread;
};

// A real clock as the backend sees it, counting the delayed tasks that have ended.
class CountingClock final : public Clock {
public:
    explicit CountingClock(Clock &clock) : m_clock(clock) {}

    Instant now() const override { return m_clock.now(); }
    TimePoint monotonicNow() const override { return m_clock.monotonicNow(); }
    bool sleepFor(Duration duration, std::stop_token stop = {}) override
    {
        return m_clock.sleepFor(duration, std::move(stop));
    }
    TimerId schedule(Duration delay, UniqueFunction<void()> task) override
    {
        return m_clock.schedule(delay, [this, task = std::move(task)]() mutable {
            task();
            ++m_ended;
        });
    }
    bool cancel(TimerId id) override { return m_clock.cancel(id); }

    std::uint64_t tasksEnded() const { return m_ended; }

private:
    Clock &m_clock;
    std::atomic<std::uint64_t> m_ended = 0;
};

WhisperKitBackend::ServerSettings onClock(Clock &clock)
{
    WhisperKitBackend::ServerSettings settings;
    settings.clock = &clock;
    return settings;
}

bool noChildLeft()
{
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TranscriptionError transcriptionErrorOf(WhisperKitBackend &backend, const PCMBuffer &audio,
                                        std::stop_token stop = {})
{
    try {
        (void)backend.transcribe(audio, TranscriptionOptions::defaultOptions(), std::move(stop));
    } catch (const TranscriptionError &error) {
        return error;
    }
    ADD_FAILURE() << "the transcription did not fail";
    return TranscriptionError::emptyAudio();
}

class WhisperKitBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The "installed" whisper.cpp: whisper-cli's folder holds the server.
        fs::create_directories(m_install.file("bin"));
        fs::create_symlink(FAKE_WHISPER_SERVER_PATH, m_install.file("bin/whisper-server"));
    }

    /// Installs the model of `kVariant` in the store; its content scripts the fake server.
    fs::path installModel(const json &script) const
    {
        return m_documents.write("huggingface/models/ggerganov/whisper.cpp/" +
                                     std::string(kVariant) + "/ggml-base.bin",
                                 script.dump());
    }
    fs::path logOf(const fs::path &model) const { return model.string() + ".log"; }

    std::unique_ptr<WhisperKitBackend> backend(WhisperKitBackend::ServerSettings settings = {})
    {
        if (!settings.whisperCliPath) {
            settings.whisperCliPath = m_install.file("bin/whisper-cli");
        }
        if (!settings.clock) {
            settings.clock = &m_clock;
        }
        if (!settings.processorUse) {
            // An idle machine, whatever this one runs meanwhile.
            settings.processorUse = [](auto, const auto &) {
                return std::optional<ProcessorUse>(ProcessorUse{{}, double(usableCores())});
            };
        }
        settings.startTimeout = std::chrono::seconds(30);
        return std::make_unique<WhisperKitBackend>(kVariant, std::nullopt, m_models, settings);
    }

    SystemClock m_clock;
    test::TempDir m_install;
    test::TempDir m_documents;
    test::TempDir m_hubless;
    std::shared_ptr<ModelDownloader> m_models =
        std::make_shared<ModelDownloader>(std::make_shared<CurlHTTPClient>(test::realClock()),
                                          "http://127.0.0.1:1", m_documents.path());
};

// whisper-server names the language in full, also under "detected_language" when it weighs
// every language (an older server does so even when asked not to).
TEST(WhisperKitBackendParse, JoinsEverySegmentAndGivesTheLanguageCodeAndDuration)
{
    const struct {
        const char *body;
        TranscriptionResult expected;
    } cases[] = {
        {R"({"task":"transcribe","language":"english","duration":2.5,"text":" One. Two.",
             "segments":[{"text":" One."},{"text":" Two."}]})",
         {"One. Two.", "en", 2.5}},
        {R"({"text":" Eins.","segments":[{"text":" Eins."}],"language":"german",
             "detected_language":"german","detected_language_probability":0.9,
             "language_probabilities":{"de":0.9,"nl":0.05},"duration":1})",
         {"Eins.", "de", 1.0}},
        {R"({"segments":[],"detected_language":"welsh"})", {"", "cy", std::nullopt}},
        {R"({"segments":[],"language":"haitian creole","duration":0.25})", {"", "ht", 0.25}},
        {R"({"segments":[],"language":"klingon"})", {"", "klingon", std::nullopt}},
        {R"({"text":"ignored","segments":[{"text":"\n A "},{"text":"B \n"}]})",
         {"A B", std::nullopt, std::nullopt}},
        {R"({"text":"  plain json answer  "})", {"plain json answer", std::nullopt, std::nullopt}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WhisperKitBackend::parseInferenceResponse(c.body), c.expected) << c.body;
    }
    for (const char *broken : {"", "[]", R"({"task":"transcribe"})", R"({"segments":[{}]})"}) {
        try {
            (void)WhisperKitBackend::parseInferenceResponse(broken);
            ADD_FAILURE() << "accepted " << broken;
        } catch (const TranscriptionError &error) {
            EXPECT_EQ(error.kind(), TranscriptionError::Kind::DecodingError) << broken;
        }
    }
}

TEST_F(WhisperKitBackendTest, StartsOnFirstUseOnceAndKeepsOneConnection)
{
    const auto model = installModel({{"segments", {" Guten", " Tag."}}, {"language", "de"}});
    auto engine = backend();
    EXPECT_EQ(engine->name(), "whisperKit");
    EXPECT_FALSE(engine->isLoaded());
    EXPECT_TRUE(readLines(logOf(model)).empty()) << "nothing starts before the first use";

    for (int i = 0; i < 3; ++i) {
        const auto result = engine->transcribe(speech(), TranscriptionOptions::defaultOptions());
        EXPECT_EQ(result, (TranscriptionResult{"Guten Tag.", "de", 0.5}));
    }
    EXPECT_TRUE(engine->isLoaded());

    const auto starts = linesStartingWith(logOf(model), "start ");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(field(starts[0], "host"), "127.0.0.1");
    EXPECT_EQ(field(starts[0], "language"), "auto");
    EXPECT_EQ(field(starts[0], "threads"), std::to_string(std::min(4, usableCores())))
        << "before the load has been read once, a server gets whisper.cpp's default team";
    EXPECT_EQ(field(starts[0], "home"), std::getenv("HOME")) << "it runs in our environment";
    const auto inferences = linesStartingWith(logOf(model), "inference ");
    ASSERT_EQ(inferences.size(), 3u);
    for (const auto &line : inferences) {
        EXPECT_EQ(field(line, "format"), "verbose_json");
        EXPECT_EQ(field(line, "no_language_probabilities"), "true");
        EXPECT_EQ(field(line, "samples"), "8000");
    }
    EXPECT_EQ(linesStartingWith(logOf(model), "connection ").size(), 1u)
        << "the start's checks and every recording go over the same connection";
}

// The server detects the language itself: nothing of the options reaches it.
TEST_F(WhisperKitBackendTest, OptionsDoNotChangeTheRequest)
{
    const auto model = installModel({{"segments", {"x"}}});
    auto engine = backend();
    auto withLanguageAndPrompt = TranscriptionOptions::defaultOptions();
    withLanguageAndPrompt.language = "fr";
    withLanguageAndPrompt.prompt = "Tolvane, Sayvelo";
    for (const auto &options : {TranscriptionOptions::defaultOptions(), withLanguageAndPrompt}) {
        EXPECT_EQ(engine->transcribe(speech(24000), options),
                  (TranscriptionResult{"x", "en", 1.5}));
    }
    const auto inferences = linesStartingWith(logOf(model), "inference ");
    ASSERT_EQ(inferences.size(), 2u);
    for (const char *key : {"format", "samples", "fields", "query", "no_language_probabilities"}) {
        EXPECT_EQ(field(inferences[1], key), field(inferences[0], key)) << key;
    }
    EXPECT_EQ(field(inferences[0], "fields"), "file,no_language_probabilities,response_format");
}

// Whatever language the server detects comes back as its code, also from a server that weighs
// every language although it was asked not to.
TEST_F(WhisperKitBackendTest, LanguageComesBackAsItsCode)
{
    for (const bool ignoresTheRequest : {false, true}) {
        const auto model = installModel({{"segments", {" Bonjour."}},
                                         {"language", "fr"},
                                         {"ignoresNoLanguageProbabilities", ignoresTheRequest}});
        auto engine = backend();
        EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).language,
                  "fr")
            << (ignoresTheRequest ? "with" : "without") << " language probabilities";
    }
}

// A long decode holds the connection; the upkeep the backend runs on the shared clock in the
// meantime ends without waiting for it, and the clock's other tasks run as usual.
TEST_F(WhisperKitBackendTest, DictationInFlightHoldsNoClockTask)
{
    const auto release = m_documents.file("release");
    const auto model =
        installModel({{"segments", {" done"}}, {"holdInferenceUntil", release.string()}});
    CountingClock counting(m_clock);
    // A fixed team: the clock then carries the upkeep of the connection alone.
    auto engine = backend({.whisperCliPath = std::nullopt,
                           .keepAliveInterval = std::chrono::milliseconds(200),
                           .threads = 2,
                           .clock = &counting});
    engine->prepare();
    std::optional<TranscriptionResult> result;
    std::atomic<bool> answered = false;
    std::jthread dictation([&] {
        result = engine->transcribe(speech(), TranscriptionOptions::defaultOptions());
        answered = true;
    });
    ASSERT_TRUE(
        test::eventually([&] { return !linesStartingWith(logOf(model), "inference ").empty(); },
                         std::chrono::seconds(30)));
    const auto endedBefore = counting.tasksEnded();
    // One upkeep task may have begun before the request; the next one begins after it.
    EXPECT_TRUE(test::eventually([&] { return counting.tasksEnded() >= endedBefore + 2; },
                                 std::chrono::seconds(30)))
        << "the upkeep waits for the request";
    const auto probe = std::make_shared<std::promise<void>>();
    m_clock.schedule(std::chrono::milliseconds(0), [probe] { probe->set_value(); });
    EXPECT_EQ(probe->get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(answered) << "the request was still held";

    m_documents.write("release", "");
    dictation.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, "done");
}

// The server closes a connection idle for a second here; the backend's light requests keep
// the one connection open across the pause.
TEST_F(WhisperKitBackendTest, KeepAliveRequestsHoldTheConnectionOpen)
{
    const auto model =
        installModel({{"segments", {"x"}}, {"idleTimeoutSeconds", 1}, {"keepAliveMaxCount", 1000}});
    auto engine = backend(
        {.whisperCliPath = std::nullopt, .keepAliveInterval = std::chrono::milliseconds(200)});
    (void)engine->transcribe(speech(), TranscriptionOptions::defaultOptions());
    const auto firstPort = field(linesStartingWith(logOf(model), "inference ")[0], "port");
    ASSERT_TRUE(test::eventually(
        [&] {
            int pings = 0;
            for (const auto &line : linesStartingWith(logOf(model), "health ")) {
                pings += field(line, "port") == firstPort ? 1 : 0;
            }
            return pings >= 8;
        },
        std::chrono::seconds(20)));
    (void)engine->transcribe(speech(), TranscriptionOptions::defaultOptions());
    EXPECT_EQ(field(linesStartingWith(logOf(model), "inference ")[1], "port"), firstPort);
}

// Hours of dictation with idle gaps, on a manual clock the fake servers keep their idle limit
// on: every server is replaced before it would serve more connections than keep its thread
// teams within the cores, and every dictation goes to a server that was already up.
TEST_F(WhisperKitBackendTest, StaysWarmThroughALongSessionWithinEachServersConnections)
{
    ManualClock clock;
    SteppedClock stepped(clock);
    PublishedTime time(m_documents.file("now"), clock);
    stepped.setBeforeEachTask([&] { time.publish(); });
    const auto model =
        installModel({{"segments", {" fine"}}, {"clockFile", m_documents.file("now").string()}});
    auto engine = backend(onClock(stepped));
    const StartDriver driver(stepped, [&] { time.step(); });
    const auto settled = [&] {
        ASSERT_TRUE(test::eventually([&] { return !engine->isStartingServer(); },
                                     std::chrono::seconds(30)));
    };
    using namespace std::chrono_literals;
    // The run of 5.5 s gaps puts a dictation at every moment between two light requests; one
    // that comes just after a light request must not put off the next one past the limit.
    const std::chrono::milliseconds gaps[] = {1s,     2900ms, 4900ms, 12s,    3500ms, 45s,
                                              5500ms, 5500ms, 5500ms, 5500ms, 5500ms, 5500ms,
                                              3min,   200ms,  61s,    7s,     20s};
    constexpr int kDictations = 300;
    for (int i = 0; i < kDictations; ++i) {
        std::set<std::string> serving;
        for (const auto &line : linesStartingWith(logOf(model), "health ")) {
            if (field(line, "status") == "200") {
                serving.insert(field(line, "pid"));
            }
        }
        EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).text,
                  "fine");
        const auto servedBy = field(linesStartingWith(logOf(model), "inference ").back(), "pid");
        EXPECT_TRUE(i == 0 || serving.count(servedBy)) << "dictation " << i << " waited";
        time.pass(gaps[i % std::size(gaps)], settled);
    }

    const auto starts = linesStartingWith(logOf(model), "start ");
    ASSERT_GT(starts.size(), 2u) << "servers were replaced along the way";
    std::map<std::string, int> allowed;
    for (const auto &line : starts) {
        allowed[field(line, "pid")] =
            std::max(1, usableCores() / std::stoi(field(line, "threads")));
    }
    std::map<std::string, int> connections;
    for (const auto &line : linesStartingWith(logOf(model), "connection ")) {
        EXPECT_EQ(field(line, "after"), "") << "a light request came too late: " << line;
        ++connections[field(line, "pid")];
    }
    for (const auto &[pid, count] : connections) {
        EXPECT_LE(count, allowed[pid]) << "server " << pid;
    }
    EXPECT_EQ(linesStartingWith(logOf(model), "inference ").size(),
              static_cast<std::size_t>(kDictations));
}

// A server that dies while nothing is asked of it is replaced by the next keep-alive check,
// or by the next dictation's own check; no dictation fails for it.
TEST_F(WhisperKitBackendTest, ServerKilledWhileIdleIsReplacedBeforeTheNextDictation)
{
    ManualClock clock;
    SteppedClock stepped(clock);
    const auto model = installModel({{"segments", {" still here"}}});
    auto engine = backend(onClock(stepped));
    const StartDriver driver(stepped, [&] { clock.advance(std::chrono::milliseconds(50)); });
    const auto servedBy = [&] {
        EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).text,
                  "still here");
        return field(linesStartingWith(logOf(model), "inference ").back(), "pid");
    };
    const auto kill = [](const std::string &pid) {
        ASSERT_EQ(::kill(std::stoi(pid), SIGKILL), 0);
        ASSERT_TRUE(test::eventually([&] { return hasEnded(std::stoi(pid)); }, 60s));
    };

    const auto first = servedBy();
    kill(first);
    clock.advance(std::chrono::seconds(3));
    ASSERT_TRUE(test::eventually([&] { return !engine->isStartingServer(); }, 60s));
    ASSERT_EQ(linesStartingWith(logOf(model), "start ").size(), 2u) << "replaced while idle";
    const auto second = servedBy();
    EXPECT_NE(second, first);

    kill(second);
    const auto third = servedBy();
    EXPECT_NE(third, second);
    EXPECT_EQ(linesStartingWith(logOf(model), "start ").size(), 3u);
}

// The load is read on the clock every two seconds, never for a recording: a dictation made
// just after the load rose is served at once by the warm server while a smaller one starts beside
// it, and the next dictation goes to that one. A team is what three quarters of the last half
// minute's readings allow, never one reading alone: it shrinks once a load is seen four times in a
// row, and grows back no sooner than half a minute after it shrank and only once every reading of
// the last minute allows it (of the last half minute, where every processor stayed busy).
TEST_F(WhisperKitBackendTest, TeamFollowsTheLoadReadInTheBackground)
{
    const int cores = usableCores();
    if (cores < 4) {
        GTEST_SKIP() << "needs 4 cores for a load to shrink a server's team";
    }
    ManualClock clock;
    SteppedClock stepped(clock);
    const auto model = installModel({{"segments", {" x"}}});
    std::atomic<int> busy = 0;
    std::atomic<int> groups = 1;
    std::mutex readersMutex;
    std::set<std::thread::id> readers;
    auto settings = onClock(stepped);
    // Other programs in `groups` groups, using `busy` processors between them.
    settings.processorUse = [&](auto, const std::set<int> &ownSessions) {
        EXPECT_LE(ownSessions.size(), 1u) << "one server's session is this engine's own";
        std::lock_guard lock(readersMutex);
        readers.insert(std::this_thread::get_id());
        if (busy == 0) {
            return std::optional<ProcessorUse>(ProcessorUse{{}, double(usableCores())});
        }
        return std::optional<ProcessorUse>(ProcessorUse{
            std::vector<double>(groups, double(busy) / groups), double(usableCores() - busy)});
    };
    const LogCapture log;
    auto engine = backend(settings);
    const auto starts = [&] { return linesStartingWith(logOf(model), "start "); };
    const auto threadsOf = [&](const std::string &pid) {
        for (const auto &line : starts()) {
            if (field(line, "pid") == pid) {
                return std::stoi(field(line, "threads"));
            }
        }
        return 0;
    };
    // A dictation on a thread of its own, whose id no reading may carry; returns the server's pid.
    const auto dictate = [&] {
        std::thread::id dictation;
        auto served = std::async(std::launch::async, [&] {
            dictation = std::this_thread::get_id();
            EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).text,
                      "x");
            return field(linesStartingWith(logOf(model), "inference ").back(), "pid");
        });
        EXPECT_EQ(served.wait_for(std::chrono::seconds(60)), std::future_status::ready)
            << "the dictation waited";
        const auto pid = served.get();
        std::lock_guard lock(readersMutex);
        EXPECT_FALSE(readers.contains(dictation)) << "the load was read for a recording";
        return pid;
    };
    const auto read = [&](int times) {
        for (int i = 0; i < times; ++i) {
            clock.advance(std::chrono::seconds(2));
        }
    };

    EXPECT_EQ(engine->wantedThreads(), std::min(4, cores)) << "before the load was read";
    const int idleTeam = teamSizeFor(cores, {{}, double(cores)});
    read(1);
    EXPECT_EQ(engine->wantedThreads(), idleTeam);
    std::string first;
    {
        const StartDriver driver(stepped, [&] { clock.advance(std::chrono::milliseconds(50)); });
        first = dictate();
    }
    EXPECT_EQ(threadsOf(first), idleTeam);

    // Every core busy in one other group.
    const int shared = teamSizeFor(cores, {{double(cores)}, 0});
    ASSERT_LT(shared, idleTeam);
    busy = cores;
    read(1);
    EXPECT_EQ(engine->wantedThreads(), idleTeam) << "a moment's load";
    read(1);
    EXPECT_EQ(engine->wantedThreads(), shared);
    ASSERT_TRUE(test::eventually([&] { return engine->isStartingServer(); }, 60s));
    // The smaller server's start waits on the clock, which stands still meanwhile.
    EXPECT_EQ(dictate(), first) << "served by the warm server";
    std::string second;
    {
        const StartDriver driver(stepped, [&] { clock.advance(std::chrono::milliseconds(50)); });
        ASSERT_TRUE(test::eventually([&] { return !engine->isStartingServer(); }, 60s));
        second = dictate();
    }
    EXPECT_NE(second, first);
    EXPECT_EQ(threadsOf(second), shared);

    // Idle again: wanted as soon as three quarters of the readings allow it, but no larger
    // server within half a minute of the smaller one, nor while a busy moment of the load is
    // within the last minute.
    busy = 0;
    read(14);
    EXPECT_EQ(engine->wantedThreads(), idleTeam);
    EXPECT_FALSE(engine->isStartingServer());
    busy = cores;
    read(1);
    busy = 0;
    read(30);
    EXPECT_EQ(engine->wantedThreads(), idleTeam);
    EXPECT_FALSE(engine->isStartingServer()) << "grown in a lull of a load that comes back";
    read(1);
    EXPECT_EQ(engine->wantedThreads(), idleTeam);
    std::string third;
    {
        const StartDriver driver(stepped, [&] { clock.advance(std::chrono::milliseconds(50)); });
        ASSERT_TRUE(test::eventually([&] { return !engine->isStartingServer(); }, 60s));
        third = dictate();
    }
    EXPECT_EQ(threadsOf(third), idleTeam);

    // The load comes back after a long quiet: four readings in a row shrink the team, however
    // many quiet ones the window holds; three are a brief peak.
    read(5);
    busy = cores;
    read(3);
    EXPECT_FALSE(engine->isStartingServer()) << "a brief peak";
    read(1);
    ASSERT_TRUE(test::eventually([&] { return engine->isStartingServer(); }, 60s));
    std::string fourth;
    {
        const StartDriver driver(stepped, [&] { clock.advance(std::chrono::milliseconds(50)); });
        ASSERT_TRUE(test::eventually([&] { return !engine->isStartingServer(); }, 60s));
        fourth = dictate();
    }
    EXPECT_EQ(threadsOf(fourth), shared);

    // Every core stays busy while the load changes its make-up: a program per core, each in a
    // group of its own, then one group again. With no lull to mistake, the larger team follows
    // half a minute of readings, and a reading taken as the load changed (half as many groups)
    // does not hold it below what the load allows.
    const auto serverAfterStart = [&] {
        const StartDriver driver(stepped, [&] { clock.advance(std::chrono::milliseconds(50)); });
        EXPECT_TRUE(test::eventually([&] { return !engine->isStartingServer(); }, 60s));
        return dictate();
    };
    const int crowded = teamSizeFor(cores, {std::vector<double>(cores, 1.0), 0});
    const int changing = teamSizeFor(cores, {std::vector<double>(cores / 2, 2.0), 0});
    ASSERT_GE(3 * shared, 4 * crowded) << "one group allows a larger team";
    read(5);
    groups = cores;
    read(4);
    ASSERT_TRUE(test::eventually([&] { return engine->isStartingServer(); }, 60s));
    EXPECT_EQ(threadsOf(serverAfterStart()), crowded);
    read(15);
    groups = cores / 2;
    read(1);
    groups = 1;
    read(14);
    EXPECT_FALSE(engine->isStartingServer()) << "the crowded load is within half a minute";
    // On a small machine the changing reading allows no larger team, and holds one reading more.
    read(3 * changing >= 4 * crowded ? 1 : 2);
    ASSERT_TRUE(test::eventually([&] { return engine->isStartingServer(); }, 60s));
    EXPECT_EQ(threadsOf(serverAfterStart()), shared);
    EXPECT_EQ(starts().size(), 6u);
    // Each start says why, and with how many threads.
    for (const auto &expected :
         {"engine.start reason=first-use threads=" + std::to_string(idleTeam),
          "engine.start reason=load threads=" + std::to_string(shared),
          "engine.start reason=load threads=" + std::to_string(idleTeam)}) {
        EXPECT_TRUE(log.contains(expected)) << expected << "\n" << log.joined();
    }
}

// The start's checks and its deadline run on the backend's clock: a server still loading its
// model is checked once per 50 ms of that clock, and given up (stopped and reaped) exactly when
// the start time-out has passed on it.
TEST_F(WhisperKitBackendTest, StartIsPacedAndGivenUpOnTheClock)
{
    using namespace std::chrono_literals;
    ManualClock clock;
    SteppedClock stepped(clock);
    const auto model = installModel({{"segments", {"x"}}, {"loadMs", 3'600'000}});
    auto engine = backend(onClock(stepped));
    std::optional<TranscriptionError> failure;
    std::atomic<bool> ended = false;
    std::jthread starting([&] {
        try {
            engine->prepare();
        } catch (const TranscriptionError &error) {
            failure = error;
        }
        ended = true;
    });
    // Each check that finds the server not ready is followed by one wait on the clock.
    const auto checked = [&](std::uint64_t checks) {
        return test::eventually([&] { return stepped.isSleeping(checks); });
    };

    ASSERT_TRUE(checked(1)) << "the first check goes out at once";
    clock.advance(49ms);
    EXPECT_FALSE(test::eventually([&] { return stepped.sleepsBegun() > 1; }, 200ms));
    clock.advance(1ms);
    ASSERT_TRUE(checked(2));
    // Until the stand-in listens a check finds nobody; then it answers that it is loading.
    Clock::Duration passed = 50ms;
    for (std::uint64_t check = 3;
         linesStartingWith(logOf(model), "health ").empty() && passed < 10s; ++check) {
        clock.advance(50ms);
        passed += 50ms;
        ASSERT_TRUE(checked(check));
    }
    ASSERT_FALSE(linesStartingWith(logOf(model), "health ").empty());
    const auto before = stepped.sleepsBegun();
    clock.advance(30s - passed - 1ms);
    ASSERT_TRUE(checked(before + 1)) << "one check however far the clock jumps";
    EXPECT_TRUE(engine->isStartingServer());
    EXPECT_FALSE(test::eventually([&] { return ended.load(); }, 200ms))
        << "gave up before the start time-out";
    clock.advance(1ms);
    ASSERT_TRUE(test::eventually([&] { return ended.load(); }, 60s));
    starting.join();

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->reason(),
              "whisper.cpp initialization failed: whisper-server did not answer within 30000 ms");
    EXPECT_FALSE(engine->isLoaded());
    const auto starts = linesStartingWith(logOf(model), "start ");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_TRUE(test::eventually(
        [&] {
            return hasEnded(std::stoi(field(starts[0], "pid"))) ||
                   ::kill(std::stoi(field(starts[0], "pid")), 0) != 0;
        },
        60s));
    EXPECT_TRUE(noChildLeft());
}

// Another program that listens on the chosen port before the server does is sent nothing, not
// even a check, whether the server is still loading its model or has already given up.
TEST_F(WhisperKitBackendTest, PortTakenByAnotherProgramFailsTheStartAndSendsItNothing)
{
    for (const int loadMs : {3'600'000, 0}) {
        const auto model =
            installModel({{"segments", {"x"}}, {"portTakenFirst", true}, {"loadMs", loadMs}});
        auto engine = backend();
        const auto error = transcriptionErrorOf(*engine, speech());
        EXPECT_NE(error.reason().find("another program took it first"), std::string::npos)
            << error.reason();
        EXPECT_FALSE(engine->isLoaded());
        EXPECT_EQ(linesStartingWith(logOf(model), "foreign ").size(), 0u) << "loading " << loadMs;
    }
}

TEST_F(WhisperKitBackendTest, FailedStartLeavesItUnloadedAndTheNextCallRetries)
{
    const auto model = installModel({{"segments", {" fine"}}, {"failStarts", 1}});
    auto engine = backend();
    const auto error = transcriptionErrorOf(*engine, speech());
    EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
    EXPECT_EQ(error.reason().rfind("whisper.cpp initialization failed: ", 0), 0u) << error.reason();
    EXPECT_FALSE(engine->isLoaded());

    EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).text, "fine");
    EXPECT_TRUE(engine->isLoaded());
    EXPECT_EQ(linesStartingWith(logOf(model), "start").size(), 2u);
}

TEST_F(WhisperKitBackendTest, ServerGoesWithTheBackend)
{
    const auto model = installModel({{"segments", {"x"}}});
    auto engine = backend();
    engine->prepare();
    EXPECT_TRUE(engine->isLoaded());
    const auto starts = linesStartingWith(logOf(model), "start ");
    ASSERT_EQ(starts.size(), 1u);
    const pid_t server = std::stoi(field(starts[0], "pid"));
    EXPECT_EQ(::kill(server, 0), 0);

    engine.reset();
    EXPECT_TRUE(noChildLeft());
    EXPECT_NE(::kill(server, 0), 0);
}

// whisper.cpp installed behind a script that runs the server without exec: the server's port is
// taken as the engine's own, and the server goes with the backend although the script ends on
// the first signal, leaving it behind.
TEST_F(WhisperKitBackendTest, ServerBehindAWrapperScriptIsOursAndGoesWithTheBackend)
{
    const auto wrapper = m_install.file("bin/whisper-server");
    fs::remove(wrapper);
    m_install.write("bin/whisper-server",
                    std::string("#!/bin/sh\n\"") + FAKE_WHISPER_SERVER_PATH + "\" \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_exec, fs::perm_options::add);
    const auto model = installModel({{"segments", {" wrapped"}}});
    auto engine = backend();
    EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).text, "wrapped");
    const auto starts = linesStartingWith(logOf(model), "start ");
    ASSERT_EQ(starts.size(), 1u);
    const pid_t server = std::stoi(field(starts[0], "pid"));
    ASSERT_EQ(::kill(server, 0), 0);

    engine.reset();
    EXPECT_TRUE(::kill(server, 0) != 0 || hasEnded(server)) << "the server outlived the backend";
    EXPECT_TRUE(noChildLeft());
}

TEST_F(WhisperKitBackendTest, ServerThatDiedIsStartedAgainByTheNextCall)
{
    const auto model = installModel({{"segments", {"x"}}, {"dieOnInference", true}});
    auto engine = backend();
    EXPECT_EQ(transcriptionErrorOf(*engine, speech()).reason().rfind("whisper.cpp: ", 0), 0u);
    EXPECT_FALSE(engine->isLoaded());
    (void)transcriptionErrorOf(*engine, speech());
    EXPECT_EQ(linesStartingWith(logOf(model), "start ").size(), 2u);
}

TEST_F(WhisperKitBackendTest, EmptyRecordingStartsNothing)
{
    const auto model = installModel({{"segments", {"x"}}});
    auto engine = backend();
    EXPECT_EQ(transcriptionErrorOf(*engine, PCMBuffer{}), TranscriptionError::emptyAudio());
    EXPECT_FALSE(engine->isLoaded());
    EXPECT_TRUE(readLines(logOf(model)).empty());
}

// A whisper-server in the current folder is never run: not through an empty or relative entry
// of PATH, nor as the neighbour of a whisper-cli given without a folder.
TEST_F(WhisperKitBackendTest, WithoutWhisperCppTheErrorSaysWhatToInstall)
{
    const auto model = installModel({{"segments", {"x"}}});
    const auto workingFolder = fs::current_path();
    fs::current_path(m_install.file("bin"));
    for (const auto &[path, cli] : std::initializer_list<std::pair<std::string, fs::path>>{
             {m_hubless.path().string(), m_hubless.file("whisper-cli")},
             {".:" + m_hubless.path().string() + ":", "whisper-cli"},
             {"../bin", "../bin/whisper-cli"}}) {
        const test::ScopedEnv searchPath("PATH", path.c_str());
        auto engine = backend({.whisperCliPath = cli});
        const auto error = transcriptionErrorOf(*engine, speech());
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError) << path;
        EXPECT_NE(error.reason().find("install whisper.cpp"), std::string::npos) << error.reason();
        EXPECT_FALSE(engine->isLoaded());
    }
    fs::current_path(workingFolder);
    EXPECT_TRUE(readLines(logOf(model)).empty()) << "the server in the current folder ran";
}

TEST_F(WhisperKitBackendTest, ServerIsFoundOnPath)
{
    const auto model = installModel({{"segments", {" from PATH"}}});
    ::setenv("PATH", (m_hubless.path().string() + ":" + m_install.file("bin").string()).c_str(), 1);
    auto engine = backend({.whisperCliPath = m_hubless.file("whisper-cli")});
    EXPECT_EQ(engine->transcribe(speech(), TranscriptionOptions::defaultOptions()).text,
              "from PATH");
}

TEST_F(WhisperKitBackendTest, MissingModelThatCannotBeFetchedFailsTheStart)
{
    auto engine = backend();
    const auto error = transcriptionErrorOf(*engine, speech());
    EXPECT_EQ(error.reason(),
              "whisper.cpp initialization failed: the model ggml-base.bin could not be downloaded: "
              "network");
    EXPECT_FALSE(engine->isLoaded());
}

// A dictation stopped while the missing model is being fetched ends at once, without waiting
// for the hub's next bytes; the call ends only once the transfer has been cancelled.
TEST_F(WhisperKitBackendTest, StopReachesTheModelFetch)
{
    test::TestHttpServer hub;
    hub.setHandler([](const test::RecordedRequest &) {
        test::ScriptedResponse stalled;
        stalled.stall = true;
        return stalled;
    });
    WhisperKitBackend engine(
        kVariant, std::nullopt,
        std::make_shared<ModelDownloader>(std::make_shared<CurlHTTPClient>(test::realClock()),
                                          hub.baseUrl(), m_documents.path()),
        {.whisperCliPath = m_install.file("bin/whisper-cli"), .clock = &m_clock});
    std::stop_source stop;
    auto dictation = std::async(std::launch::async, [&] {
        return transcriptionErrorOf(engine, speech(), stop.get_token());
    });
    ASSERT_TRUE(hub.waitForRequests(1, std::chrono::seconds(30)));
    stop.request_stop();
    ASSERT_EQ(dictation.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the stop waited for the hub";
    EXPECT_EQ(dictation.get().reason(),
              "whisper.cpp initialization failed: fetching the model ggml-base.bin was stopped");
    EXPECT_FALSE(engine.isLoaded());
}

TEST_F(WhisperKitBackendTest, ModelFolderTakesPrecedenceOverTheStore)
{
    test::TempDir folder;
    folder.write("ggml-base.bin", json{{"segments", {" own folder"}}}.dump());
    WhisperKitBackend engine(
        kVariant, folder.path(), m_models,
        {.whisperCliPath = m_install.file("bin/whisper-cli"), .clock = &m_clock});
    EXPECT_EQ(engine.transcribe(speech(), TranscriptionOptions::defaultOptions()).text,
              "own folder");
}

} // namespace
} // namespace sayvelo
