// How long the on-device engine takes to transcribe a clip, on an idle machine and on one whose
// every core is kept busy, against the best a user could do by hand: whisper-server started
// with a fixed thread count (2, 4, 8, every core) and kept warm, and whisper-cli started cold
// for each clip at its own defaults (as the whisper.cpp engine runs it). Clips of about 2, 5
// and 15 s; the setups take turns call by call, so a change in the machine's load touches all
// of them alike. Prints each setup's median per clip, the engine's ratio to the best fixed
// server of the same condition, and how much faster the engine is than the cold whisper-cli.
//
// Usage: bench_ondevice [ROUNDS]   (calls per setup, clip and condition; default 3)
// Environment: WHISPER_SERVER (else whisper-server on PATH), WHISPER_CLI (else beside the
// server, else on PATH), WHISPER_MODEL (else the base model in the application's model store),
// BENCH_CALL_LIMIT (seconds, default 20: a fixed server slower than that on a call is
// restarted, and after two such calls left out for the rest of that condition).
// Without a whisper-server or a model it says so and exits successfully.
#include "WhisperServerEngine.hpp"

#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <Core/SystemClock.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessError.hpp>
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
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <unistd.h>

extern char **environ;

namespace {

using namespace sayvelo;
namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr const char *kVariant = "openai_whisper-base";
constexpr double kClipSeconds[] = {2.0, 5.0, 15.0};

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

// "-t N" and the OpenMP settings of the whisper-server child of ours whose command line names
// `modelPath`: what the engine really started.
std::string describeServerOf(const fs::path &modelPath)
{
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string stat = readFile(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream after(stat.substr(close + 2));
        std::string state;
        long parent = 0;
        after >> state >> parent;
        if (parent != ::getpid()) {
            continue;
        }
        std::vector<std::string> args;
        std::stringstream cmdline(readFile(entry.path() / "cmdline"));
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
        std::stringstream environment(readFile(entry.path() / "environ"));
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

// The engine exactly as the application builds it, but for where it finds the server and the
// model: a folder holding links to them under the names it looks for.
class EngineSetup final : public Setup {
public:
    EngineSetup(const Tools &tools, const fs::path &folder, Clock &clock)
    {
        fs::create_directories(folder);
        fs::create_symlink(fs::absolute(tools.server), folder / "whisper-server");
        const auto fileName = *ModelDownloader::modelFileName(kVariant);
        fs::create_symlink(fs::absolute(tools.model), folder / fileName);
        m_modelLink = folder / fileName;
        m_backend = std::make_unique<WhisperKitBackend>(
            kVariant, folder,
            std::make_shared<ModelDownloader>(std::make_shared<CurlHTTPClient>(clock)),
            WhisperKitBackend::ServerSettings{.whisperCliPath = folder / "whisper-cli",
                                              .clock = &clock});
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

// A spinning thread on every core, as a build or a video call would keep them.
class Burner {
public:
    explicit Burner(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([](std::stop_token stop) {
                double x = 1;
                while (!stop.stop_requested()) {
                    for (int j = 0; j < 100000; ++j) {
                        x = x * 1.0000001 + 1e-9;
                    }
                }
                static std::atomic<double> sink;
                sink = x;
            });
        }
    }

private:
    std::vector<std::jthread> m_threads;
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

struct Goals {
    bool withinBestFixed = true;
    bool fasterThanCli = true;
};

// Runs `rounds` calls of every setup on every clip, setups taking turns, and prints the table.
Goals measure(const std::string &condition, std::vector<std::unique_ptr<Setup>> &setups,
              const std::vector<PCMBuffer> &clips, int rounds, Seconds limit)
{
    const auto loadBefore = loadAverage();
    std::vector<std::vector<std::vector<double>>> times(
        setups.size(), std::vector<std::vector<double>>(clips.size()));
    std::vector<int> overLimit(setups.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t c = 0; c < clips.size(); ++c) {
            for (std::size_t k = 0; k < setups.size(); ++k) {
                // A different setup goes first each time, so none always follows the same one.
                const std::size_t s = (k + round + c) % setups.size();
                double took = kInfinity;
                if (overLimit[s] < 2 || !setups[s]->isCapped()) {
                    took = setups[s]->transcribe(clips[c]);
                    if (std::isinf(took)) {
                        ++overLimit[s];
                    }
                }
                times[s][c].push_back(took);
            }
        }
        std::fprintf(stderr, "  %s: round %d of %d done\n", condition.c_str(), round + 1, rounds);
    }

    std::printf("\n== %s (load average %s before, %s after)\n", condition.c_str(),
                loadBefore.c_str(), loadAverage().c_str());
    std::printf("%-24s", "median seconds");
    for (const double seconds : kClipSeconds) {
        std::printf(" %9.0f s", seconds);
    }
    std::printf("\n");
    std::vector<std::vector<double>> medians(setups.size());
    for (std::size_t s = 0; s < setups.size(); ++s) {
        std::printf("%-24s", setups[s]->name().c_str());
        for (std::size_t c = 0; c < clips.size(); ++c) {
            medians[s].push_back(median(times[s][c]));
            std::printf(" %11s", formatSeconds(medians[s][c], limit.count()).c_str());
        }
        std::printf("\n");
    }

    Goals goals;
    std::printf("%-24s", "engine / best fixed");
    double worstRatio = 0;
    for (std::size_t c = 0; c < clips.size(); ++c) {
        double best = kInfinity;
        std::string bestName = "none";
        for (std::size_t s = 0; s < setups.size(); ++s) {
            if (setups[s]->name().rfind("fixed", 0) == 0 && medians[s][c] < best) {
                best = medians[s][c];
                bestName = setups[s]->name().substr(6);
            }
        }
        const double ratio = medians[0][c] / best;
        worstRatio = std::max(worstRatio, ratio);
        char cell[64];
        std::snprintf(cell, sizeof cell, "%.2f (%s)", ratio, bestName.c_str());
        std::printf(" %11s", cell);
    }
    goals.withinBestFixed = worstRatio <= 1.25;
    std::printf("\n");
    const auto cli = std::find_if(setups.begin(), setups.end(), [](const auto &setup) {
        return setup->name() == "whisper-cli, cold";
    });
    double worstSpeedUp = kInfinity;
    if (cli != setups.end()) {
        const auto s = static_cast<std::size_t>(cli - setups.begin());
        std::printf("%-24s", "cold whisper-cli / engine");
        for (std::size_t c = 0; c < clips.size(); ++c) {
            const double speedUp = medians[s][c] / medians[0][c];
            worstSpeedUp = std::min(worstSpeedUp, speedUp);
            char cell[32];
            std::snprintf(cell, sizeof cell, "%.2fx", speedUp);
            std::printf(" %11s", cell);
        }
        std::printf("\n");
        goals.fasterThanCli = worstSpeedUp >= 1.5;
    }
    std::printf(
        "goal: engine within 1.25 of the best fixed server on every clip: %s (worst %.2f)\n",
        goals.withinBestFixed ? "met" : "NOT met", worstRatio);
    if (cli != setups.end()) {
        std::printf("goal: engine at least 1.5x faster than a cold whisper-cli: %s (worst %.2fx)\n",
                    goals.fasterThanCli ? "met" : "NOT met", worstSpeedUp);
    }
    std::fflush(stdout);
    return goals;
}

} // namespace

int main(int argc, char **argv)
{
    const auto began = std::chrono::steady_clock::now();
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto limitText = environmentValue("BENCH_CALL_LIMIT");
    const Seconds limit(limitText.empty() ? 20.0 : std::max(1.0, std::atof(limitText.c_str())));
    std::string missing;
    const auto tools = findTools(missing);
    if (!tools) {
        std::printf("bench_ondevice: skipped, %s\n", missing.c_str());
        return 0;
    }
    const int cores = availableCores();
    std::printf("bench_ondevice: whisper-server %s\n", tools->server.c_str());
    std::printf("  whisper-cli %s\n", tools->cli ? tools->cli->c_str() : "none (row left out)");
    std::printf("  model %s (%.0f MB)\n", tools->model.c_str(),
                double(fs::file_size(tools->model)) / 1e6);
    std::string ownOpenMp;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        if (variable.starts_with("OMP_") || variable.starts_with("GOMP_") ||
            variable.starts_with("KMP_")) {
            ownOpenMp += " " + std::string(variable);
        }
    }
    std::printf("  fixed servers and whisper-cli run in our environment (OpenMP:%s)\n",
                ownOpenMp.empty() ? " defaults" : ownOpenMp.c_str());
    std::printf("  %d usable cores; %d rounds; clips of 2, 5 and 15 s; a fixed server's call "
                "limit %.0f s\n",
                cores, rounds, limit.count());
    std::fflush(stdout);

    SystemClock clock;
    const fs::path folder =
        fs::temp_directory_path() / ("bench-ondevice-" + std::to_string(::getpid()));
    std::vector<PCMBuffer> clips;
    for (const double seconds : kClipSeconds) {
        clips.push_back(clip(seconds));
    }
    std::vector<std::unique_ptr<Setup>> setups;
    try {
        auto engine = std::make_unique<EngineSetup>(*tools, folder, clock);
        std::printf("  engine's server: %s\n", describeServerOf(engine->modelLink()).c_str());
        setups.push_back(std::move(engine));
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

    // The engine may have restarted its server for the load; say what it ended each condition on.
    const auto engineModel = static_cast<EngineSetup &>(*setups[0]).modelLink();
    const Goals idle = measure("idle", setups, clips, rounds, limit);
    std::printf("engine's server at the end: %s\n", describeServerOf(engineModel).c_str());
    Goals busy;
    {
        const Burner burner(cores);
        busy = measure("busy: a spinning thread on each of the " + std::to_string(cores) + " cores",
                       setups, clips, rounds, limit);
        std::printf("engine's server at the end: %s\n", describeServerOf(engineModel).c_str());
    }
    setups.clear();
    fs::remove_all(folder);
    std::printf("\nbench_ondevice: %s in %.0f s\n",
                idle.withinBestFixed && busy.withinBestFixed && idle.fasterThanCli &&
                        busy.fasterThanCli
                    ? "every goal met"
                    : "a goal was NOT met",
                secondsSince(began));
    return 0;
}
