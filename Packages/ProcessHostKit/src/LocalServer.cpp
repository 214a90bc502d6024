// Launch, health wait on the injected clock, stop and reap of a local server child.
#include "ProcessHostKit/LocalServer.hpp"

#include "ProcessHostKit/BackgroundProcess.hpp"
#include "ProcessHostKit/ProcessError.hpp"

#include <cerrno>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo {

LocalServer::StartError::StartError(Kind kind, std::optional<std::int32_t> exitCode,
                                    std::string description)
    : m_kind(kind), m_exitCode(exitCode), m_description(std::move(description))
{
}

std::unique_ptr<LocalServer> LocalServer::launch(const Launch &launch)
{
    auto process = BackgroundProcess::launch(launch.executable, launch.args, launch.environment);
    return std::unique_ptr<LocalServer>(new LocalServer(std::move(process)));
}

LocalServer::LocalServer(std::unique_ptr<BackgroundProcess> process)
    : m_process(std::move(process))
{
}

LocalServer::~LocalServer() = default;

void LocalServer::waitUntilHealthy(Clock &clock, const HealthWait &wait,
                                   const std::function<bool()> &isHealthy, std::stop_token stop)
{
    const auto deadline = clock.monotonicNow() + wait.timeout;
    for (;;) {
        if (wait.whenExited == WhenExited::Fail && !isRunning()) {
            const auto code = exitCode();
            throw StartError(StartError::Kind::Exited, code,
                             "exited with status " + std::to_string(code.value_or(-1)) +
                                 " while starting");
        }
        if (isHealthy()) {
            return;
        }
        if (stop.stop_requested()) {
            throw StartError(StartError::Kind::Cancelled, std::nullopt, "start abandoned");
        }
        if (clock.monotonicNow() >= deadline) {
            throw StartError(
                StartError::Kind::NotHealthy, std::nullopt,
                "did not answer within " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::milliseconds>(wait.timeout)
                            .count()) +
                    " ms");
        }
        if (!clock.sleepFor(std::min(wait.probePeriod, deadline - clock.monotonicNow()), stop)) {
            throw StartError(StartError::Kind::Cancelled, std::nullopt, "start abandoned");
        }
    }
}

int LocalServer::pid() const
{
    return m_process->pid();
}

bool LocalServer::isRunning()
{
    return m_process->isRunning();
}

std::optional<std::int32_t> LocalServer::exitCode()
{
    return m_process->exitCode();
}

void LocalServer::stop(std::chrono::milliseconds grace)
{
    m_process->stop(grace);
}

int freeLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw ProcessError::spawnFailed(std::error_code(errno, std::generic_category()).message());
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0;
    ::close(fd);
    if (!bound) {
        throw ProcessError::spawnFailed("no free local port");
    }
    return ntohs(address.sin_port);
}

} // namespace sayvelo
