// The local model server runner: launch, health probes, terminate and reap.
#include "ReasoningKit/LlamaServerRunner.hpp"

#include "ReasoningKit/HttpError.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>
#include <ProcessHostKit/LocalServer.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <map>
#include <string_view>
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

// The inherited environment with our key in place of any inherited one. An empty key is not
// passed at all: the server would take it as a key every client must send.
std::map<std::string, std::string> childEnvironment(const std::string &apiKey)
{
    std::map<std::string, std::string> variables;
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const auto equals = variable.find('=');
        if (equals == std::string_view::npos || variable.substr(0, equals) == kKeyVariable) {
            continue;
        }
        variables.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
    if (!apiKey.empty()) {
        variables.emplace(kKeyVariable, apiKey);
    }
    return variables;
}

} // namespace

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
    std::shared_ptr<LocalServer> process;
    {
        MutexLock lock(m_mutex);
        if (m_process && m_process->isRunning()) {
            return;
        }
        const std::vector<std::string> arguments = {"-m",     m_config.modelPath,
                                                    "--host", m_config.host,
                                                    "--port", std::to_string(m_config.port),
                                                    "-c",     std::to_string(m_config.contextSize)};
        try {
            process = LocalServer::launch(
                {m_config.binaryPath, arguments, childEnvironment(m_config.apiKey)});
        } catch (const ProcessError &error) {
            if (error.kind() == ProcessError::Kind::BinaryNotFound) {
                throw Error(Error::Kind::BinaryMissing, m_config.binaryPath);
            }
            throw Error(Error::Kind::LaunchFailed, error.reason());
        }
        m_process = process;
    }
    waitUntilHealthy(process);
}

bool LlamaServerRunner::answersHealthy() const
{
    HttpRequest probe;
    probe.url = "http://" + m_config.host + ":" + std::to_string(m_config.port) + "/health";
    probe.timeout = kProbeTimeout;
    probe.deadline = kProbeTimeout;
    try {
        const auto response = m_session->open(probe);
        return response->status() >= 200 && response->status() <= 299;
    } catch (const HttpError &) {
        // Not listening yet; the next probe may find it.
        return false;
    }
}

void LlamaServerRunner::waitUntilHealthy(const std::shared_ptr<LocalServer> &server)
{
    try {
        // A server that ends meanwhile may have been stopped by `stop`, and a newer one may be
        // on its way: the wait runs to its own deadline.
        server->waitUntilHealthy(
            m_clock, {m_config.healthTimeout, kProbeInterval, LocalServer::WhenExited::KeepProbing},
            [this] { return answersHealthy(); });
        log()->info("llama-server ready on {}:{}", m_config.host, m_config.port);
        return;
    } catch (const LocalServer::StartError &) {
        // Only one outcome is left: no healthy answer in time.
    }
    // Only the process this wait launched is stopped: a stop meanwhile already reaped it,
    // and a newer one belongs to a newer start.
    std::shared_ptr<LocalServer> expired;
    {
        MutexLock lock(m_mutex);
        if (m_process == server) {
            expired = std::move(m_process);
        }
    }
    if (expired) {
        expired->stop(kExitGrace);
    }
    throw Error(Error::Kind::HealthCheckTimeout, {});
}

void LlamaServerRunner::stop()
{
    std::shared_ptr<LocalServer> process;
    {
        MutexLock lock(m_mutex);
        process = std::move(m_process);
    }
    if (process) {
        process->stop(kExitGrace);
    }
}

bool LlamaServerRunner::isRunning() const
{
    MutexLock lock(m_mutex);
    return m_process && m_process->isRunning();
}

LlamaServerReasoner LlamaServerRunner::reasoner() const
{
    return LlamaServerReasoner("http://" + m_config.host + ":" + std::to_string(m_config.port) +
                                   "/v1/chat/completions",
                               m_config.apiKey, m_session);
}

} // namespace sayvelo
