// whisper-server as a child of ours, spoken to over one keep-alive HTTP connection. whisper.cpp
// built with OpenMP gives every connection that decodes a thread team of its own, never
// released; once the teams outnumber the cores every request of that server is slower, so the
// connections each server has served are counted.
#include "WhisperServerEngine.hpp"

#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo {
namespace {

constexpr const char *kHost = "127.0.0.1";
constexpr auto kProbePeriod = std::chrono::milliseconds(50);
// A long recording on a slow machine may take minutes to decode.
constexpr time_t kInferenceReadTimeoutSeconds = 600;

// A port nobody listens on now. Another program may take it before the server binds it; the
// start then fails and the next call tries another.
int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("no socket for a free port");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    if (!ok) {
        throw std::runtime_error("no free local port");
    }
    return ntohs(address.sin_port);
}

} // namespace

struct WhisperServerEngine::Impl {
    Impl(std::unique_ptr<BackgroundProcess> server, int port, Clock &timeSource)
        : process(std::move(server)), client(kHost, port), clock(timeSource),
          lastUse(timeSource.monotonicNow())
    {
        client.set_keep_alive(true);
        // A request and its body go out at once, not held back for the server's delayed ACK.
        client.set_tcp_nodelay(true);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(kInferenceReadTimeoutSeconds, 0);
        client.set_write_timeout(60, 0);
        // Called for every socket the client opens, before it connects.
        client.set_socket_options([this](int) { newSocket = true; });
    }

    // After each answered request; callers hold `connectionMutex`. A socket counts as a
    // connection the server serves once an answer came over it.
    void countAnsweredRequest()
    {
        if (newSocket) {
            newSocket = false;
            ++connections;
            requestsOnConnection = 0;
        }
        ++requestsOnConnection;
        lastUse = clock.monotonicNow();
    }

    const std::unique_ptr<BackgroundProcess> process;
    mutable std::mutex connectionMutex;
    httplib::Client client;
    Clock &clock;
    bool newSocket = false;
    int connections = 0;
    int requestsOnConnection = 0;
    Clock::TimePoint lastUse;
};

std::unique_ptr<WhisperServerEngine> WhisperServerEngine::start(const std::filesystem::path &server,
                                                                const std::filesystem::path &model,
                                                                const Options &options,
                                                                std::stop_token stop)
{
    const int port = freeLocalPort();
    std::unique_ptr<BackgroundProcess> process;
    try {
        process = BackgroundProcess::launch(server, {"-m", model.string(), "--host", kHost,
                                                     "--port", std::to_string(port), "-l", "auto",
                                                     "-t", std::to_string(options.threads)});
    } catch (const ProcessError &error) {
        throw std::runtime_error(error.userMessage());
    }

    auto impl = std::make_unique<Impl>(std::move(process), port, *options.clock);
    // The checks go over the connection that will carry the recordings, so starting costs the
    // server no connection of its own.
    const auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
    for (;;) {
        if (!impl->process->isRunning()) {
            throw std::runtime_error("whisper-server exited with status " +
                                     std::to_string(impl->process->exitCode().value_or(-1)) +
                                     " while starting");
        }
        {
            std::lock_guard lock(impl->connectionMutex);
            impl->client.set_connection_timeout(1, 0);
            impl->client.set_read_timeout(5, 0);
            const auto answer = impl->client.Get("/health");
            impl->client.set_connection_timeout(5, 0);
            impl->client.set_read_timeout(kInferenceReadTimeoutSeconds, 0);
            if (answer) {
                impl->countAnsweredRequest();
            }
            // 503 while the model loads; a server too old to have /health answers 404 once up.
            if (answer && (answer->status == 200 || answer->status == 404)) {
                break;
            }
        }
        if (stop.stop_requested()) {
            throw std::runtime_error("whisper-server start abandoned");
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("whisper-server did not answer within " +
                                     std::to_string(options.startTimeout.count()) + " ms");
        }
        std::this_thread::sleep_for(kProbePeriod);
    }
    return std::unique_ptr<WhisperServerEngine>(new WhisperServerEngine(std::move(impl)));
}

WhisperServerEngine::WhisperServerEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WhisperServerEngine::~WhisperServerEngine() = default;

std::string WhisperServerEngine::infer(const std::string &wav)
{
    // Without language probabilities the server runs the encoder once less; the detected
    // language still comes back, by name.
    const httplib::MultipartFormDataItems items = {
        {"file", wav, "audio.wav", "audio/wav"},
        {"response_format", "verbose_json", "", ""},
        {"no_language_probabilities", "true", "", ""},
    };
    std::lock_guard lock(m_impl->connectionMutex);
    const auto answer = m_impl->client.Post("/inference", items);
    if (!answer) {
        throw ConnectionLost("no answer from whisper-server: " +
                             httplib::to_string(answer.error()));
    }
    m_impl->countAnsweredRequest();
    if (answer->status != 200) {
        throw std::runtime_error("HTTP " + std::to_string(answer->status) + ": " +
                                 answer->body.substr(0, 200));
    }
    return answer->body;
}

bool WhisperServerEngine::ping()
{
    std::lock_guard lock(m_impl->connectionMutex);
    const auto answer = m_impl->client.Get("/health");
    if (answer) {
        m_impl->countAnsweredRequest();
    }
    return answer && answer->status == 200;
}

WhisperServerEngine::Usage WhisperServerEngine::usage() const
{
    std::lock_guard lock(m_impl->connectionMutex);
    return {m_impl->connections, m_impl->requestsOnConnection, m_impl->lastUse};
}

int WhisperServerEngine::pid() const
{
    return m_impl->process->pid();
}

bool WhisperServerEngine::isRunning() const
{
    return m_impl->process->isRunning();
}

std::optional<std::filesystem::path>
findWhisperServer(const std::optional<std::filesystem::path> &whisperCli)
{
    if (whisperCli && !whisperCli->empty()) {
        const auto beside = whisperCli->parent_path() / "whisper-server";
        if (isExecutableFile(beside)) {
            return beside;
        }
    }
    const char *path = std::getenv("PATH");
    std::string_view entries = path ? path : "";
    while (!entries.empty()) {
        const auto colon = entries.find(':');
        const auto entry = entries.substr(0, colon);
        entries = colon == std::string_view::npos ? "" : entries.substr(colon + 1);
        if (entry.empty()) {
            continue;
        }
        const auto candidate = std::filesystem::path(entry) / "whisper-server";
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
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
