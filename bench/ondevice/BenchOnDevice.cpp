// How long the on-device engine takes to transcribe a clip, against the best a user could do by
// hand: whisper-server started with a fixed thread count (2, 4, 8, every core) and kept warm,
// and whisper-cli started cold for each clip at its own defaults (as the whisper.cpp engine runs
// it). Five conditions, each with load the bench starts itself:
//   as-is                 the machine as it is (whatever else runs on it)
//   one-session           a spinning process per core, all in one session (a build)
//   own-sessions          a spinning process per core, each in a session of its own
//   two-threads-per-core  one process spinning two threads per core
//   coming-and-going      a spinning process per core in one session, started and stopped every
//                         10 to 30 s (20 s on average) through the run
// The setups take turns call by call (clips of about 2, 5 and 15 s in turn), so a change in the
// machine's load touches all of them alike. The engine reads the load as the application's does,
// but takes the reference setups for servers of its own: they never run during its calls. A steady
// condition is measured from 40 s after its load started: the half minute a team takes to grow, and
// a restart. For each condition the bench prints every setup's median and worst, then one line
//   ratio <condition> <engine median / best fixed median> worst <engine worst / best fixed worst>
//   starts <servers the engine started during the condition>
// where the best fixed median is the lowest median of the fixed servers and the best fixed worst
// the lowest of their worst calls (a call ended at the call limit counts as the limit). Goals:
// every median ratio at most 1.25, every worst ratio at most 2.
//
// Usage: bench_ondevice [CALLS [CONDITION...]]   (calls per setup and condition, default 6; the
// conditions by name, default all five). On a busy machine the default run takes about 20
// minutes.
// Environment: WHISPER_SERVER (else whisper-server on PATH), WHISPER_CLI (else beside the
// server, else on PATH), WHISPER_MODEL (else the base model in the application's model store),
// BENCH_CALL_LIMIT (seconds, default 20: a fixed server or whisper-cli slower than that on a call
// is ended, and after two such calls left out for the rest of that condition).
// Without a whisper-server or a model it says so and exits successfully.
#include "ProcFiles.hpp"
#include "WhisperServerEngine.hpp"

#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <Core/Log.hpp>
#include <Core/SystemClock.hpp>
#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessError.hpp>
#include <ProcessHostKit/ProcessorShare.hpp>
#include <ProcessHostKit/SystemProcessRunner.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>
#include <TranscriptionKit/WhisperCppBackend.hpp>
#include <TranscriptionKit/WhisperKitBackend.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

using namespace sayvelo;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char *kVariant = "openai_whisper-base";
constexpr double kClipSeconds[] = {2.0, 5.0, 15.0};
// A steady condition is measured once the engine has had the time to follow its load.
constexpr auto kSettle = std::chrono::seconds(40);
// How long the coming-and-going load stays, and stays away, each time: 20 s on average, drawn
// afresh each time so that no setup's turn keeps falling in the same phase (with phases of a fixed
// length, one fixed server met the load gone at five of its six turns, and its median was that of
// an idle machine).
constexpr auto kShortestPhase = std::chrono::seconds(10);
constexpr auto kLongestPhase = std::chrono::seconds(30);
constexpr double kMedianGoal = 1.25;
constexpr double kWorstGoal = 2.0;

std::string environmentValue(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::optional<fs::path> onPath(const std::string &program)
{
    return findExecutableOnPath(program, environmentValue("PATH"));
}

struct Tools {
    fs::path server;
    std::optional<fs::path> cli;
    fs::path model;
};

// What to measure, or why there is nothing to measure.
std::optional<Tools> findTools(std::string &missing)
{
    Tools tools;
    if (const auto given = environmentValue("WHISPER_SERVER"); !given.empty()) {
        tools.server = given;
    } else if (const auto found = onPath("whisper-server")) {
        tools.server = *found;
    } else {
        missing = "no whisper-server: set WHISPER_SERVER or put it on PATH";
        return std::nullopt;
    }
    if (!isExecutableFile(tools.server)) {
        missing = tools.server.string() + " is not an executable file";
        return std::nullopt;
    }
    if (const auto given = environmentValue("WHISPER_CLI"); !given.empty()) {
        tools.cli = given;
    } else if (isExecutableFile(tools.server.parent_path() / "whisper-cli")) {
        tools.cli = tools.server.parent_path() / "whisper-cli";
    } else {
        tools.cli = onPath("whisper-cli");
    }
    if (const auto given = environmentValue("WHISPER_MODEL"); !given.empty()) {
        tools.model = given;
    } else {
        SystemClock clock;
        ModelDownloader store(std::make_shared<CurlHTTPClient>(clock));
        if (const auto stored = store.modelFile(kVariant); stored && fs::exists(*stored)) {
            tools.model = *stored;
        }
    }
    if (tools.model.empty() || !fs::is_regular_file(tools.model)) {
        missing = "no model: set WHISPER_MODEL to a whisper.cpp model file of base size (or "
                  "keep ggml-base.bin in the application's model store)";
        return std::nullopt;
    }
    return tools;
}

// A voiced signal with the pitch, syllable rate and loudness of speech; whisper's encoder costs
// the same for any sound, and the decoder's share depends on the model.
PCMBuffer clip(double seconds)
{
    const auto count = static_cast<std::size_t>(seconds * PCMBuffer::sampleRate);
    std::vector<float> samples(count);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / PCMBuffer::sampleRate;
        const double pitch = 120 + 20 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / PCMBuffer::sampleRate;
        const double syllable = std::pow(std::max(0.0, std::sin(2 * std::numbers::pi * 4 * t)), 2);
        double voice = 0;
        for (int harmonic = 1; harmonic <= 12; ++harmonic) {
            voice += std::sin(harmonic * phase) / harmonic;
        }
        samples[i] = static_cast<float>(0.15 * syllable * voice);
    }
    return PCMBuffer(std::move(samples));
}

std::string readFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string loadAverage()
{
    std::istringstream fields(readFile("/proc/loadavg"));
    std::string one;
    fields >> one;
    return one;
}

// A child process of this program, as /proc shows it.
struct Child {
    fs::path folder;
    std::string command;
    int session = 0;
};

std::vector<Child> children()
{
    std::vector<Child> found;
    detail::forEachProcess(
        "/proc", [&](pid_t, const fs::path &folder, const detail::TaskStat &stat) {
            if (stat.parent == ::getpid()) {
                auto command = readFile(folder / "comm");
                if (command.ends_with('\n')) {
                    command.pop_back();
                }
                found.push_back({folder, std::move(command), static_cast<int>(stat.session)});
            }
        });
    return found;
}

// "-t N" and the OpenMP settings of the whisper-server child of ours whose command line names
// `modelPath`: what the engine really started.
std::string describeServerOf(const fs::path &modelPath)
{
    for (const auto &child : children()) {
        std::vector<std::string> args;
        std::stringstream cmdline(readFile(child.folder / "cmdline"));
        for (std::string arg; std::getline(cmdline, arg, '\0');) {
            args.push_back(arg);
        }
        if (std::find(args.begin(), args.end(), modelPath.string()) == args.end()) {
            continue;
        }
        std::string threads = "?";
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-t") {
                threads = args[i + 1];
            }
        }
        std::string openMp;
        std::stringstream environment(readFile(child.folder / "environ"));
        for (std::string variable; std::getline(environment, variable, '\0');) {
            if (variable.rfind("OMP_", 0) == 0 || variable.rfind("GOMP_", 0) == 0 ||
                variable.rfind("KMP_", 0) == 0) {
                openMp += " " + variable;
            }
        }
        return "-t " + threads + (openMp.empty() ? ", OpenMP defaults" : "," + openMp);
    }
    return "not found";
}

// One way of transcribing a clip; `transcribe` returns the seconds it took, or infinity when it
// failed or outran the call limit.
class Setup {
public:
    virtual ~Setup() = default;
    virtual std::string name() const = 0;
    virtual double transcribe(const PCMBuffer &audio) = 0;
    // Whether a call that outran the limit counts against it (the engine's calls never do: it is
    // what is measured, however long it takes).
    virtual bool isCapped() const { return true; }
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return Seconds(std::chrono::steady_clock::now() - start).count();
}

// This program's children other than the load it starts: the fixed servers and whisper-cli runs
// it compares the engine with, each in a session of its own. They never run during one of the
// engine's calls, and no user's machine has them.
std::set<int> referenceSessions()
{
    std::set<int> sessions;
    for (const auto &child : children()) {
        if (child.command != "bench_ondevice") {
            sessions.insert(child.session);
        }
    }
    return sessions;
}

// The engine exactly as the application builds it, but for where it finds the server and the
// model (a folder holding links to them under the names it looks for), and that its readings of
// the load take the reference setups for servers of its own.
class EngineSetup final : public Setup {
public:
    EngineSetup(const Tools &tools, const fs::path &folder, Clock &clock)
    {
        fs::create_directories(folder);
        fs::create_symlink(fs::absolute(tools.server), folder / "whisper-server");
        const auto fileName = *ModelDownloader::modelFileName(kVariant);
        fs::create_symlink(fs::absolute(tools.model), folder / fileName);
        m_modelLink = folder / fileName;
        WhisperKitBackend::ServerSettings settings;
        settings.whisperCliPath = folder / "whisper-cli";
        settings.clock = &clock;
        settings.processorUse = [meter = std::make_shared<ProcessorUseMeter>(schedulingGroups()),
                                 cores = availableCores()](std::chrono::duration<double> elapsed,
                                                           const std::set<int> &ownSessions) {
            auto ignored = referenceSessions();
            ignored.insert(ownSessions.begin(), ownSessions.end());
            return meter->read(elapsed, cores, ignored);
        };
        m_backend = std::make_unique<WhisperKitBackend>(
            kVariant, folder,
            std::make_shared<ModelDownloader>(std::make_shared<CurlHTTPClient>(clock)),
            std::move(settings));
        m_backend->prepare();
    }
    std::string name() const override { return "engine"; }
    bool isCapped() const override { return false; }
    double transcribe(const PCMBuffer &audio) override
    {
        const auto start = std::chrono::steady_clock::now();
        try {
            (void)m_backend->transcribe(audio, TranscriptionOptions::defaultOptions());
        } catch (const TranscriptionError &error) {
            std::fprintf(stderr, "engine: %s\n", error.userMessage().c_str());
            return kInfinity;
        }
        return secondsSince(start);
    }
    const fs::path &modelLink() const { return m_modelLink; }

private:
    fs::path m_modelLink;
    std::unique_ptr<WhisperKitBackend> m_backend;
};

// whisper-server as a user would start it by hand with -t N, its environment ours, kept warm by
// a light request every two seconds; spoken to by the engine's own client.
class FixedServerSetup final : public Setup {
public:
    FixedServerSetup(const Tools &tools, int threads, bool isEveryCore, Clock &clock, Seconds limit)
        : m_tools(tools), m_threads(threads), m_isEveryCore(isEveryCore), m_clock(clock),
          m_limit(limit)
    {
        launch();
        m_warmth = std::jthread([this](std::stop_token stop) {
            while (m_clock.sleepFor(std::chrono::seconds(2), stop)) {
                std::lock_guard lock(m_mutex);
                (void)m_server->ping();
            }
        });
    }
    std::string name() const override
    {
        return "fixed -t " + std::to_string(m_threads) + (m_isEveryCore ? " (all)" : "");
    }
    double transcribe(const PCMBuffer &audio) override
    {
        std::shared_ptr<WhisperServerEngine> server;
        {
            std::lock_guard lock(m_mutex);
            server = m_server;
        }
        const auto began = std::chrono::steady_clock::now();
        std::mutex doneMutex;
        std::condition_variable doneChanged;
        bool done = false;
        bool killed = false;
        // Ends a call that outruns the limit by killing the server, whose answer then fails.
        std::jthread watchdog([&] {
            std::unique_lock lock(doneMutex);
            if (!doneChanged.wait_for(lock, m_limit, [&] { return done; })) {
                killed = true;
                ::kill(server->pid(), SIGKILL);
            }
        });
        double took = kInfinity;
        try {
            (void)server->infer(WAVEncoder::encode(audio));
            took = secondsSince(began);
        } catch (const TranscriptionError &) {
        }
        {
            std::lock_guard lock(doneMutex);
            done = true;
        }
        doneChanged.notify_all();
        watchdog.join();
        if (killed || took == kInfinity) {
            std::lock_guard lock(m_mutex);
            launch();
            return kInfinity;
        }
        return took;
    }

private:
    void launch()
    {
        m_server = WhisperServerEngine::start(m_tools.server, m_tools.model,
                                              {std::chrono::minutes(2), m_threads, &m_clock});
    }

    const Tools &m_tools;
    const int m_threads;
    const bool m_isEveryCore;
    Clock &m_clock;
    const Seconds m_limit;
    std::mutex m_mutex;
    std::shared_ptr<WhisperServerEngine> m_server;
    std::jthread m_warmth;
};

// whisper-cli started for each clip with its own defaults, as the whisper.cpp engine runs it.
class ColdCliSetup final : public Setup {
public:
    ColdCliSetup(const Tools &tools, Seconds limit)
        : m_backend(*tools.cli, tools.model, std::nullopt, limit.count(),
                    std::make_shared<SystemProcessRunner>())
    {
    }
    std::string name() const override { return "whisper-cli, cold"; }
    double transcribe(const PCMBuffer &audio) override
    {
        const auto start = std::chrono::steady_clock::now();
        try {
            (void)m_backend.transcribe(audio, TranscriptionOptions::defaultOptions());
        } catch (const TranscriptionError &) {
            return kInfinity;
        } catch (const ProcessError &) {
            return kInfinity;
        }
        return secondsSince(start);
    }

private:
    WhisperCppBackend m_backend;
};

// The load a condition puts on the machine, started by this program itself: spinning
// processes it launches (each through the process host, so each leads a session of its own)
// running this program in one of its spinning modes. Stopped with the object.
class Load {
public:
    virtual ~Load() = default;
};

class NoLoad final : public Load {};

std::unique_ptr<BackgroundProcess> spinning(const std::string &mode, int count)
{
    return BackgroundProcess::launch(fs::read_symlink("/proc/self/exe"),
                                     {mode, std::to_string(count)});
}

// Processes that each lead a session of their own, or all of them one session.
class SpinningProcesses final : public Load {
public:
    SpinningProcesses(int count, bool sessionEach)
    {
        if (sessionEach) {
            for (int i = 0; i < count; ++i) {
                m_processes.push_back(spinning("--spin-processes", 1));
            }
        } else {
            m_processes.push_back(spinning("--spin-processes", count));
        }
    }

private:
    std::vector<std::unique_ptr<BackgroundProcess>> m_processes;
};

class SpinningThreads final : public Load {
public:
    explicit SpinningThreads(int count) : m_process(spinning("--spin-threads", count)) {}

private:
    std::unique_ptr<BackgroundProcess> m_process;
};

// A session of spinning processes that comes and goes, over and over, each phase of a length
// drawn between the shortest and the longest.
class ComingAndGoing final : public Load {
public:
    ComingAndGoing(int count, Clock &clock)
        : m_thread([count, &clock](std::stop_token stop) {
              std::mt19937 random(std::random_device{}());
              std::uniform_int_distribution<long long> seconds(kShortestPhase.count(),
                                                               kLongestPhase.count());
              const auto phase = [&] { return std::chrono::seconds(seconds(random)); };
              do {
                  const SpinningProcesses busy(count, false);
                  if (!clock.sleepFor(phase(), stop)) {
                      return;
                  }
              } while (clock.sleepFor(phase(), stop));
          })
    {
    }

private:
    std::jthread m_thread;
};

struct Condition {
    std::string name;
    std::string description;
    std::function<std::unique_ptr<Load>()> start;
    bool isSteady = true;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    if (n == 0) {
        return kInfinity;
    }
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double worst(const std::vector<double> &values)
{
    return values.empty() ? kInfinity : *std::max_element(values.begin(), values.end());
}

std::string formatSeconds(double seconds, double limit)
{
    char text[32];
    if (std::isinf(seconds)) {
        std::snprintf(text, sizeof text, "> %.0f", limit);
    } else {
        std::snprintf(text, sizeof text, "%.2f", seconds);
    }
    return text;
}

// The servers the engine started so far, as its log says.
std::size_t engineStarts(const LogCapture &log)
{
    std::size_t starts = 0;
    for (const auto &line : log.lines()) {
        starts += line.message.starts_with("engine.start ") ? 1 : 0;
    }
    return starts;
}

struct Outcome {
    double medianRatio = kInfinity;
    double worstRatio = kInfinity;
};

// Runs `calls` calls of every setup, setups taking turns and clips in turn, and prints the
// table and the condition's line.
Outcome measure(const Condition &condition, std::vector<std::unique_ptr<Setup>> &setups,
                const std::vector<PCMBuffer> &clips, int calls, Seconds limit,
                const LogCapture &log, const fs::path &engineModel)
{
    const auto loadBefore = loadAverage();
    const auto startsBefore = engineStarts(log);
    std::vector<std::vector<double>> times(setups.size());
    std::vector<int> overLimit(setups.size(), 0);
    for (int call = 0; call < calls; ++call) {
        const auto &audio = clips[static_cast<std::size_t>(call) % clips.size()];
        for (std::size_t k = 0; k < setups.size(); ++k) {
            // A different setup goes first each time, so none always follows the same one.
            const std::size_t s = (k + static_cast<std::size_t>(call)) % setups.size();
            double took = kInfinity;
            if (overLimit[s] < 2 || !setups[s]->isCapped()) {
                took = setups[s]->transcribe(audio);
                if (std::isinf(took)) {
                    ++overLimit[s];
                }
            }
            times[s].push_back(took);
        }
        std::fprintf(stderr, "  %s: call %d of %d done\n", condition.name.c_str(), call + 1, calls);
    }
    const auto starts = engineStarts(log) - startsBefore;

    std::printf("\n== %s: %s (load average %s before, %s after)\n", condition.name.c_str(),
                condition.description.c_str(), loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-24s %9s %9s   seconds per call\n", "", "median", "worst");
    double bestMedian = kInfinity;
    double bestWorst = kInfinity;
    std::string bestMedianName = "none";
    std::string bestWorstName = "none";
    for (std::size_t s = 0; s < setups.size(); ++s) {
        const double m = median(times[s]);
        const double w = worst(times[s]);
        std::string calls;
        for (const double took : times[s]) {
            calls += ' ';
            calls += formatSeconds(took, limit.count());
        }
        std::printf("%-24s %9s %9s  %s\n", setups[s]->name().c_str(),
                    formatSeconds(m, limit.count()).c_str(),
                    formatSeconds(w, limit.count()).c_str(), calls.c_str());
        if (setups[s]->name().rfind("fixed", 0) != 0) {
            continue;
        }
        if (m < bestMedian) {
            bestMedian = m;
            bestMedianName = setups[s]->name();
        }
        if (w < bestWorst) {
            bestWorst = w;
            bestWorstName = setups[s]->name();
        }
    }
    // A fixed server ended at the call limit took at least that long: compared as the limit,
    // which can only make the engine look worse than it is.
    const bool bestMedianCapped = !(bestMedian <= limit.count());
    const bool bestWorstCapped = !(bestWorst <= limit.count());
    Outcome outcome;
    outcome.medianRatio = median(times[0]) / std::min(bestMedian, limit.count());
    outcome.worstRatio = worst(times[0]) / std::min(bestWorst, limit.count());
    std::printf("best fixed median: %s%s; best fixed worst: %s%s; engine's server at the end: %s\n",
                bestMedianName.c_str(), bestMedianCapped ? " (every one over the limit)" : "",
                bestWorstName.c_str(), bestWorstCapped ? " (every one over the limit)" : "",
                describeServerOf(engineModel).c_str());
    std::printf("ratio %s %.2f worst %.2f starts %zu\n", condition.name.c_str(),
                outcome.medianRatio, outcome.worstRatio, starts);
    std::fflush(stdout);
    return outcome;
}

[[noreturn]] void spinThreads(int count)
{
    std::vector<std::thread> threads;
    const auto spin = [] {
        volatile double x = 1;
        for (;;) {
            x = x * 1.0000001 + 1e-9;
        }
    };
    for (int i = 1; i < count; ++i) {
        threads.emplace_back(spin);
    }
    spin();
    std::abort();
}

// `count` single-threaded spinning processes in this one's session: this one and its children,
// which end with it.
[[noreturn]] void spinProcesses(int count)
{
    const pid_t leader = ::getpid();
    for (int i = 1; i < count; ++i) {
        if (::fork() == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != leader) {
                std::_Exit(0);
            }
            break;
        }
    }
    spinThreads(1);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--spin-threads") == 0) {
        spinThreads(std::max(1, std::atoi(argv[2])));
    }
    if (argc == 3 && std::strcmp(argv[1], "--spin-processes") == 0) {
        spinProcesses(std::max(1, std::atoi(argv[2])));
    }
    const auto began = std::chrono::steady_clock::now();
    const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const auto limitText = environmentValue("BENCH_CALL_LIMIT");
    const Seconds limit(limitText.empty() ? 20.0 : std::max(1.0, std::atof(limitText.c_str())));
    std::string missing;
    const auto tools = findTools(missing);
    if (!tools) {
        std::printf("bench_ondevice: skipped, %s\n", missing.c_str());
        return 0;
    }
    const int cores = availableCores();
    SystemClock clock;
    std::vector<Condition> conditions = {
        {"as-is", "the machine as it is", [] { return std::make_unique<NoLoad>(); }},
        {"one-session", "a spinning process per core, all in one session",
         [cores] { return std::make_unique<SpinningProcesses>(cores, false); }},
        {"own-sessions", "a spinning process per core, each in a session of its own",
         [cores] { return std::make_unique<SpinningProcesses>(cores, true); }},
        {"two-threads-per-core", "one process spinning two threads per core",
         [cores] { return std::make_unique<SpinningThreads>(2 * cores); }},
        {"coming-and-going",
         "a spinning process per core in one session, started and stopped every 10 to 30 s",
         [cores, &clock] { return std::make_unique<ComingAndGoing>(cores, clock); }, false},
    };
    if (argc > 2) {
        std::vector<Condition> chosen;
        for (int i = 2; i < argc; ++i) {
            const auto found = std::find_if(conditions.begin(), conditions.end(),
                                            [&](const Condition &c) { return c.name == argv[i]; });
            if (found == conditions.end()) {
                std::fprintf(stderr, "bench_ondevice: no condition named %s\n", argv[i]);
                return 2;
            }
            chosen.push_back(*found);
        }
        conditions = std::move(chosen);
    }

    std::printf("bench_ondevice: whisper-server %s\n", tools->server.c_str());
    std::printf("  whisper-cli %s\n", tools->cli ? tools->cli->c_str() : "none (row left out)");
    std::printf("  model %s (%.0f MB)\n", tools->model.c_str(),
                double(fs::file_size(tools->model)) / 1e6);
    std::printf("  %d usable cores; %d calls per setup and condition; clips of 2, 5 and 15 s in "
                "turn; a fixed server's call limit %.0f s\n",
                cores, calls, limit.count());
    std::fflush(stdout);

    const LogCapture log;
    const fs::path folder =
        fs::temp_directory_path() / ("bench-ondevice-" + std::to_string(::getpid()));
    std::vector<PCMBuffer> clips;
    for (const double seconds : kClipSeconds) {
        clips.push_back(clip(seconds));
    }
    std::vector<std::unique_ptr<Setup>> setups;
    try {
        setups.push_back(std::make_unique<EngineSetup>(*tools, folder, clock));
        std::vector<int> fixed = {2, 4, 8};
        std::erase_if(fixed, [&](int threads) { return threads >= cores; });
        fixed.push_back(cores);
        for (const int threads : fixed) {
            setups.push_back(std::make_unique<FixedServerSetup>(*tools, threads, threads == cores,
                                                                clock, limit));
        }
    } catch (const std::exception &error) {
        std::printf("bench_ondevice: could not start whisper-server: %s\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    if (tools->cli) {
        setups.push_back(std::make_unique<ColdCliSetup>(*tools, limit));
    }
    // Every server has decoded once before anything is timed.
    for (auto &setup : setups) {
        (void)setup->transcribe(clips[0]);
    }

    const auto engineModel = static_cast<EngineSetup &>(*setups[0]).modelLink();
    bool met = true;
    for (const auto &condition : conditions) {
        const auto load = condition.start();
        if (condition.isSteady) {
            std::fprintf(stderr, "  %s: settling\n", condition.name.c_str());
            (void)clock.sleepFor(kSettle);
        }
        const auto outcome = measure(condition, setups, clips, calls, limit, log, engineModel);
        met = met && outcome.medianRatio <= kMedianGoal && outcome.worstRatio <= kWorstGoal;
    }
    setups.clear();
    fs::remove_all(folder);
    std::printf("\nbench_ondevice: %s (median ratios at most %.2f, worst at most %.2f) in %.0f s\n",
                met ? "every goal met" : "a goal was NOT met", kMedianGoal, kWorstGoal,
                secondsSince(began));
    return 0;
}
