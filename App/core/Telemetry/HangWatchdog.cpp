// One ping in flight at a time; a hang is counted once however long it lasts.
#include "Telemetry/HangWatchdog.hpp"

#include <Core/MainQueue.hpp>

#include <atomic>
#include <memory>

namespace sayvelo {

HangWatchdog::HangWatchdog(MainQueue &mainQueue, Clock &clock, Clock::Duration timeout,
                           UniqueFunction<void()> onHang)
    : m_mainQueue(mainQueue), m_clock(clock), m_timeout(timeout), m_onHang(std::move(onHang)),
      m_thread([this](std::stop_token stop) { run(stop); })
{
}

HangWatchdog::~HangWatchdog()
{
    m_thread.request_stop();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void HangWatchdog::run(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        // Shared with the ping, which may run after this thread has gone.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        m_mainQueue.post([answered] { answered->store(true); });
        if (!m_clock.sleepFor(m_timeout, stop)) {
            return;
        }
        if (answered->load()) {
            continue;
        }
        m_onHang();
        while (!answered->load()) {
            if (!m_clock.sleepFor(m_timeout, stop)) {
                return;
            }
        }
    }
}

} // namespace sayvelo
