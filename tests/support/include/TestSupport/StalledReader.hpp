// A TCP peer that stops reading part-way, so a client's upload stalls mid-body.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace sayvelo::test {

/// Listens on 127.0.0.1 at a free port, accepts one connection, reads `readLimit` bytes of it
/// and then reads no more until destroyed; once the socket buffers fill, the client's writes
/// block. Any thread. Owned by the test.
class StalledReader {
public:
    explicit StalledReader(std::size_t readLimit);
    ~StalledReader();
    StalledReader(const StalledReader &) = delete;
    StalledReader &operator=(const StalledReader &) = delete;

    /// "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string &path = "/") const;
    /// Waits (real time) until the limit has been read; returns whether it was.
    bool waitUntilReadEnough(std::chrono::milliseconds timeout = std::chrono::seconds(10));

private:
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_readEnough = false;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace sayvelo::test
