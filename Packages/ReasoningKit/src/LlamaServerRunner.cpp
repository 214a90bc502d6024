// The local model server runner: posix_spawn, health probes, terminate and reap.
#include "ReasoningKit/LlamaServerRunner.hpp"

#include "ReasoningKit/HttpError.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

constexpr auto kProbeInterval = 200ms;
constexpr auto kProbeTimeout = 2s;
// How long a terminated server may take to exit before it is killed.
constexpr auto kExitGrace = 5s;
constexpr std::string_view kKeyVariable = "LLAMA_API_KEY";

const Logger &log()
{
    static const Logger logger = Log::make("LlamaServerRunner");
    return logger;
}

std::string describe(LlamaServerRunner::Error::Kind kind, const std::string &text)
{
    using Kind = LlamaServerRunner::Error::Kind;
    switch (kind) {
    case Kind::BinaryMissing:
        return "no llama-server executable at " + text;
    case Kind::LaunchFailed:
        return "llama-server could not be launched: " + text;
    case Kind::HealthCheckTimeout:
        return "llama-server did not become healthy in time";
    }
    SAYVELO_UNREACHABLE("unknown runner error kind");
}

bool isExecutableFile(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The inherited environment with our key in place of any inherited one. An empty key is not
// passed at all: the server would take it as a key every client must send.
std::vector<std::string> childEnvironment(const std::string &apiKey)
{
    std::vector<std::string> variables;
    const std::string prefix = std::string(kKeyVariable) + "=";
    for (char **entry = environ; entry && *entry; ++entry) {
        if (!std::string_view(*entry).starts_with(prefix)) {
            variables.emplace_back(*entry);
        }
    }
    if (!apiKey.empty()) {
        variables.push_back(prefix + apiKey);
    }
    return variables;
}

std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> result;
    for (auto &text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

struct LlamaServerRunner::Child {
    pid_t pid = 0;
    bool reaped = false;

    // Whether the process still runs; reaps it when it has exited.
    bool alive()
    {
        if (reaped) {
            return false;
        }
        int status = 0;
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == 0) {
            return true;
        }
        reaped = true;
        return false;
    }

    void terminateAndReap()
    {
        if (!alive()) {
            return;
        }
        ::kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kExitGrace;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!alive()) {
                return;
            }
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        reaped = true;
    }
};

LlamaServerRunner::Error::Error(Kind kind, std::string text)
    : m_kind(kind), m_text(std::move(text)), m_description(describe(m_kind, m_text))
{
}

LlamaServerRunner::LlamaServerRunner(Config config, Clock &clock,
                                     std::shared_ptr<HttpSession> session)
    : m_config(std::move(config)), m_clock(clock), m_session(std::move(session))
{
}

LlamaServerRunner::~LlamaServerRunner()
{
    stop();
}

void LlamaServerRunner::start()
{
    std::shared_ptr<Child> child;
    {
        std::lock_guard lock(m_mutex);
        if (m_process && m_process->alive()) {
            return;
        }
        if (!isExecutableFile(m_config.binaryPath)) {
            throw Error(Error::Kind::BinaryMissing, m_config.binaryPath);
        }
        std::vector<std::string> arguments = {m_config.binaryPath,
                                              "-m",
                                              m_config.modelPath,
                                              "--host",
                                              m_config.host,
                                              "--port",
                                              std::to_string(m_config.port),
                                              "-c",
                                              std::to_string(m_config.contextSize)};
        auto environment = childEnvironment(m_config.apiKey);
        auto argv = pointers(arguments);
        auto envp = pointers(environment);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int result = ::posix_spawn(&pid, m_config.binaryPath.c_str(), &actions, nullptr,
                                         argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (result != 0) {
            throw Error(Error::Kind::LaunchFailed, std::strerror(result));
        }
        child = std::make_shared<Child>();
        child->pid = pid;
        m_process = child;
    }
    waitUntilHealthy(child);
}

void LlamaServerRunner::waitUntilHealthy(const std::shared_ptr<Child> &child)
{
    const auto deadline =
        m_clock.monotonicNow() + std::chrono::duration_cast<Clock::Duration>(
                                     std::chrono::duration<double>(m_config.healthTimeout));
    HttpRequest probe;
    probe.url = "http://" + m_config.host + ":" + std::to_string(m_config.port) + "/health";
    probe.timeout = kProbeTimeout;
    while (m_clock.monotonicNow() < deadline) {
        m_clock.sleepFor(kProbeInterval);
        try {
            const auto response = m_session->open(probe);
            if (response->status() >= 200 && response->status() <= 299) {
                log()->info("llama-server ready on {}:{}", m_config.host, m_config.port);
                return;
            }
        } catch (const HttpError &) {
            // Not listening yet; the next probe may find it.
        }
    }
    // Only the process this wait launched is stopped: a stop meanwhile already reaped it,
    // and a newer one belongs to a newer start.
    std::shared_ptr<Child> expired;
    {
        std::lock_guard lock(m_mutex);
        if (m_process == child) {
            expired = std::move(m_process);
        }
    }
    if (expired) {
        expired->terminateAndReap();
    }
    throw Error(Error::Kind::HealthCheckTimeout, {});
}

void LlamaServerRunner::stop()
{
    std::shared_ptr<Child> child;
    {
        std::lock_guard lock(m_mutex);
        child = std::move(m_process);
    }
    if (child) {
        child->terminateAndReap();
    }
}

bool LlamaServerRunner::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_process && m_process->alive();
}

LlamaServerReasoner LlamaServerRunner::reasoner() const
{
    return LlamaServerReasoner("http://" + m_config.host + ":" + std::to_string(m_config.port) +
                                   "/v1/chat/completions",
                               m_config.apiKey);
}

} // namespace sayvelo
