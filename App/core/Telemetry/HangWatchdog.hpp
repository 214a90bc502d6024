// Noticing a main thread that stops answering.
#pragma once

#include <Core/Clock.hpp>
#include <Core/UniqueFunction.hpp>

#include <thread>

namespace sayvelo {

class MainQueue;

/// Posts a ping to the main queue and, when it has not run `timeout` later, reports one hang;
/// the next hang is reported only after the main thread has answered again. Runs its own thread
/// from construction to destruction; `onHang` runs on that thread. Any thread; owned by the
/// crash reporter. `mainQueue` and `clock` outlive it.
class HangWatchdog {
public:
    HangWatchdog(MainQueue &mainQueue, Clock &clock, Clock::Duration timeout,
                 UniqueFunction<void()> onHang);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog &) = delete;
    HangWatchdog &operator=(const HangWatchdog &) = delete;

private:
    void run(std::stop_token stop);

    MainQueue &m_mainQueue;
    Clock &m_clock;
    Clock::Duration m_timeout;
    UniqueFunction<void()> m_onHang;
    std::jthread m_thread;
};

} // namespace sayvelo
