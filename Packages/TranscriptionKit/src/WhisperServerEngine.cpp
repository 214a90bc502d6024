// whisper-server as a child of ours, spoken to over one keep-alive HTTP connection. whisper.cpp
// built with OpenMP gives every connection that decodes a thread team of its own, never
// released; once the teams outnumber the cores every request of that server is slower, so the
// connections each server has served are counted.
#include "WhisperServerEngine.hpp"

#include "TranscriptionKit/MultipartFormData.hpp"
#include "TranscriptionKit/TranscriptionError.hpp"

#include <Core/Mutex.hpp>
#include <Core/Uuid.hpp>
#include <NetKit/NetConnection.hpp>
#include <NetKit/NetError.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/LocalServer.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include <sched.h>

namespace sayvelo {
namespace {

constexpr const char *kHost = "127.0.0.1";
constexpr auto kProbePeriod = std::chrono::milliseconds(50);
constexpr auto kProbeTimeout = std::chrono::seconds(5);
// A long recording on a slow machine may take minutes to decode.
constexpr auto kInferenceTimeout = std::chrono::seconds(600);

NetRequest healthCheck()
{
    NetRequest request;
    request.url = "/health";
    return request;
}

TranscriptionError startFailed(const std::string &reason)
{
    return TranscriptionError::networkError("whisper-server " + reason);
}

} // namespace

struct WhisperServerEngine::Impl {
    Impl(std::unique_ptr<LocalServer> server, int serverPort, int serverThreads, Clock &timeSource)
        : process(std::move(server)), port(serverPort), threads(serverThreads),
          origin("http://" + std::string(kHost) + ":" + std::to_string(port)),
          connection(timeSource), clock(timeSource), lastUse(timeSource.monotonicNow())
    {
    }
    // One request over the kept connection. A connection counts as one the server serves once
    // an answer came over it.
    NetReply exchange(NetRequest request, std::chrono::milliseconds timeout)
        SAYVELO_REQUIRES(connectionMutex)
    {
        request.url = origin + request.url;
        request.idleTimeout = timeout;
        request.deadline = timeout;
        NetReply reply = connection.send(request);
        MutexLock lock(countsMutex);
        if (reply.onNewConnection) {
            ++connections;
            requestsOnConnection = 0;
        }
        ++requestsOnConnection;
        lastUse = clock.monotonicNow();
        return reply;
    }

    // Whether the server is up: 503 while the model loads; a server too old to have /health
    // answers 404 once up.
    bool answersHealthy()
    {
        MutexLock lock(connectionMutex);
        try {
            const auto status = exchange(healthCheck(), kProbeTimeout).head.status;
            return status == 200 || status == 404;
        } catch (const NetError &) {
            return false;
        }
    }

    // Whether connections to the port reach our server alone. Until the server has bound it,
    // any other program may have, and would be sent the recordings; checked before every
    // request, since a new connection may be opened for any of them.
    bool holdsItsPort() const
    {
        return process->holderOf(port) == LocalServer::PortHolder::ThisServer;
    }

    const std::unique_ptr<LocalServer> process;
    const int port;
    const int threads;
    const std::string origin;
    // Keeps one request at a time on the connection, so the counts below match the server's.
    Mutex connectionMutex;
    NetConnection connection SAYVELO_GUARDED_BY(connectionMutex);
    Clock &clock;
    // Held only to change or copy the counts, never across a request: the backend's upkeep
    // reads them on the clock while a long recording is being decoded.
    mutable Mutex countsMutex;
    int connections SAYVELO_GUARDED_BY(countsMutex) = 0;
    int requestsOnConnection SAYVELO_GUARDED_BY(countsMutex) = 0;
    Clock::TimePoint lastUse SAYVELO_GUARDED_BY(countsMutex);
};

std::unique_ptr<WhisperServerEngine> WhisperServerEngine::start(const std::filesystem::path &server,
                                                                const std::filesystem::path &model,
                                                                const Options &options,
                                                                std::stop_token stop)
{
    std::unique_ptr<Impl> impl;
    try {
        const int port = freeLocalPort();
        auto process = LocalServer::launch(
            {server,
             {"-m", model.string(), "--host", kHost, "--port", std::to_string(port), "-l", "auto",
              "-t", std::to_string(options.threads)},
             options.environment});
        impl = std::make_unique<Impl>(std::move(process), port, options.threads, *options.clock);
    } catch (const ProcessError &error) {
        throw TranscriptionError::networkError(error.userMessage());
    }
    const auto portTaken = [&] {
        return startFailed("could not listen on port " + std::to_string(impl->port) +
                           ": another program took it first");
    };
    // The checks go over the connection that will carry the recordings, so starting costs the
    // server no connection of its own; none goes out before the server listens itself.
    try {
        impl->process->waitUntilHealthy(
            *options.clock, {options.startTimeout, kProbePeriod},
            [&] {
                switch (impl->process->holderOf(impl->port)) {
                case LocalServer::PortHolder::Nobody:
                    return false;
                case LocalServer::PortHolder::Another:
                    throw portTaken();
                case LocalServer::PortHolder::ThisServer:
                    break;
                }
                return impl->answersHealthy();
            },
            std::move(stop));
    } catch (const LocalServer::StartError &error) {
        if (error.kind() == LocalServer::StartError::Kind::Exited &&
            impl->process->holderOf(impl->port) == LocalServer::PortHolder::Another) {
            throw portTaken();
        }
        throw startFailed(error.what());
    }
    return std::unique_ptr<WhisperServerEngine>(new WhisperServerEngine(std::move(impl)));
}

WhisperServerEngine::WhisperServerEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WhisperServerEngine::~WhisperServerEngine() = default;

std::string WhisperServerEngine::infer(const std::string &wav)
{
    // Without language probabilities the server runs the encoder once less; the detected
    // language still comes back, by name.
    MultipartFormData form("sayvelo-" + Uuid::random().uppercaseString());
    form.addFile("file", "audio.wav", "audio/wav", wav);
    form.addField("response_format", "verbose_json");
    form.addField("no_language_probabilities", "true");
    NetRequest request;
    request.method = "POST";
    request.url = "/inference";
    request.headers = {{"Content-Type", form.contentType()}};
    request.body = form.finalize();

    MutexLock lock(m_impl->connectionMutex);
    if (!m_impl->holdsItsPort()) {
        throw TranscriptionError::networkError("whisper-server no longer listens on port " +
                                               std::to_string(m_impl->port));
    }
    NetReply reply;
    try {
        reply = m_impl->exchange(std::move(request), kInferenceTimeout);
    } catch (const NetError &error) {
        throw TranscriptionError::networkError(std::string("no answer from whisper-server: ") +
                                               error.what());
    }
    if (reply.head.status != 200) {
        throw TranscriptionError::httpError(reply.head.status, std::move(reply.body));
    }
    return std::move(reply.body);
}

bool WhisperServerEngine::ping()
{
    // A request on the connection keeps it open by itself; the ping never waits for one.
    if (!m_impl->connectionMutex.try_lock()) {
        return true;
    }
    bool answered = false;
    try {
        answered = m_impl->holdsItsPort() &&
                   m_impl->exchange(healthCheck(), kInferenceTimeout).head.status == 200;
    } catch (const NetError &) {
    } catch (...) {
        m_impl->connectionMutex.unlock();
        throw;
    }
    m_impl->connectionMutex.unlock();
    return answered;
}

WhisperServerEngine::Usage WhisperServerEngine::usage() const
{
    MutexLock lock(m_impl->countsMutex);
    return {m_impl->connections, m_impl->requestsOnConnection, m_impl->lastUse};
}

int WhisperServerEngine::pid() const
{
    return m_impl->process->pid();
}

int WhisperServerEngine::threads() const
{
    return m_impl->threads;
}

bool WhisperServerEngine::isRunning() const
{
    return m_impl->process->isRunning();
}

std::optional<std::filesystem::path>
findWhisperServer(const std::optional<std::filesystem::path> &whisperCli)
{
    // A bare or relative whisper-cli names no folder of its own.
    if (whisperCli && whisperCli->is_absolute()) {
        const auto beside = whisperCli->parent_path() / "whisper-server";
        if (isExecutableFile(beside)) {
            return beside;
        }
    }
    const char *path = std::getenv("PATH");
    return findExecutableOnPath("whisper-server", path ? path : "");
}

int availableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return CPU_COUNT(&set);
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace sayvelo
