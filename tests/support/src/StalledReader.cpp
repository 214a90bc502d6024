// The stalling TCP peer, on plain POSIX sockets.
#include "TestSupport/StalledReader.hpp"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo::test {

// Accepts one loopback connection on a background thread, reads about readLimit bytes and then
// leaves the connection open but unread, so that the client's sends back up. The mutex and
// condition variable carry two flags: the thread sets m_readEnough for waitUntilReadEnough(), and
// the destructor sets m_done to let the thread close the connection and finish.
StalledReader::StalledReader(std::size_t readLimit)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
        ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        throw std::runtime_error("StalledReader: cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, readLimit] {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        std::size_t total = 0;
        char buffer[16384];
        // The limit is checked between reads, so the total can overshoot: with a limit of 20000,
        // two full reads take 32768 bytes. A limit of 0 reads nothing.
        while (connection >= 0 && total < readLimit) {
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            total += static_cast<std::size_t>(n);
        }
        std::unique_lock lock(m_mutex);
        // Also reached when accept() failed or the client hung up early, so the flag means that
        // reading is over, not that readLimit was met.
        m_readEnough = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_done; });
        if (connection >= 0) {
            ::close(connection);
        }
    });
}

StalledReader::~StalledReader()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that the thread cannot miss it between testing m_done and going
        // to sleep.
        m_done = true;
    }
    m_changed.notify_all();
    // Wakes an accept() still waiting for a client that never came.
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::string StalledReader::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

bool StalledReader::waitUntilReadEnough(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [this] { return m_readEnough; });
}

} // namespace sayvelo::test
