// whisper-server as a child of ours, spoken to over one keep-alive HTTP connection. whisper.cpp
// built with OpenMP gives every new connection its own thread team, and after a few of them
// decoding becomes many times slower; one long-lived connection avoids that.
#include "WhisperServerEngine.hpp"

#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ExecutableFile.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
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
    Impl(std::unique_ptr<BackgroundProcess> server, int port)
        : process(std::move(server)), client(kHost, port)
    {
        client.set_keep_alive(true);
        client.set_connection_timeout(5, 0);
        client.set_read_timeout(kInferenceReadTimeoutSeconds, 0);
        client.set_write_timeout(60, 0);
    }

    void keepConnectionAlive(std::stop_token stop, std::chrono::milliseconds interval)
    {
        std::mutex waitMutex;
        std::condition_variable_any wake;
        std::unique_lock waitLock(waitMutex);
        for (;;) {
            wake.wait_for(waitLock, stop, interval, [] { return false; });
            if (stop.stop_requested()) {
                return;
            }
            std::lock_guard lock(connectionMutex);
            // Only an idle connection needs it: the server also closes a connection after a
            // fixed number of requests, and a ping spends one of them.
            if (std::chrono::steady_clock::now() - lastUse >= interval) {
                (void)client.Get("/health");
                lastUse = std::chrono::steady_clock::now();
            }
        }
    }

    const std::unique_ptr<BackgroundProcess> process;
    std::mutex connectionMutex;
    httplib::Client client;
    std::chrono::steady_clock::time_point lastUse = std::chrono::steady_clock::now();
    // Last, so it stops before the connection and the server go.
    std::jthread keepAlive;
};

std::unique_ptr<WhisperServerEngine> WhisperServerEngine::start(const std::filesystem::path &server,
                                                                const std::filesystem::path &model,
                                                                const Options &options)
{
    const int port = freeLocalPort();
    std::unique_ptr<BackgroundProcess> process;
    try {
        process = BackgroundProcess::launch(server, {"-m", model.string(), "--host", kHost,
                                                     "--port", std::to_string(port), "-l", "auto"});
    } catch (const ProcessError &error) {
        throw std::runtime_error(error.userMessage());
    }

    httplib::Client probe(kHost, port);
    probe.set_connection_timeout(1, 0);
    probe.set_read_timeout(5, 0);
    const auto deadline = std::chrono::steady_clock::now() + options.startTimeout;
    for (;;) {
        if (!process->isRunning()) {
            throw std::runtime_error("whisper-server exited with status " +
                                     std::to_string(process->exitCode().value_or(-1)) +
                                     " while starting");
        }
        // 503 while the model loads; a server too old to have /health answers 404 once up.
        const auto answer = probe.Get("/health");
        if (answer && (answer->status == 200 || answer->status == 404)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("whisper-server did not answer within " +
                                     std::to_string(options.startTimeout.count()) + " ms");
        }
        std::this_thread::sleep_for(kProbePeriod);
    }

    auto impl = std::make_unique<Impl>(std::move(process), port);
    impl->keepAlive =
        std::jthread([raw = impl.get(), interval = options.keepAliveInterval](
                         std::stop_token stop) { raw->keepConnectionAlive(stop, interval); });
    return std::unique_ptr<WhisperServerEngine>(new WhisperServerEngine(std::move(impl)));
}

WhisperServerEngine::WhisperServerEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

WhisperServerEngine::~WhisperServerEngine() = default;

std::string WhisperServerEngine::infer(const std::string &wav)
{
    const httplib::MultipartFormDataItems items = {
        {"file", wav, "audio.wav", "audio/wav"},
        {"response_format", "verbose_json", "", ""},
    };
    std::lock_guard lock(m_impl->connectionMutex);
    const auto answer = m_impl->client.Post("/inference", items);
    m_impl->lastUse = std::chrono::steady_clock::now();
    if (!answer) {
        throw ConnectionLost("no answer from whisper-server: " +
                             httplib::to_string(answer.error()));
    }
    if (answer->status != 200) {
        throw std::runtime_error("HTTP " + std::to_string(answer->status) + ": " +
                                 answer->body.substr(0, 200));
    }
    return answer->body;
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

} // namespace sayvelo
