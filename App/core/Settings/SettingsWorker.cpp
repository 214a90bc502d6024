// The settings worker's single thread.
#include "Settings/SettingsWorker.hpp"

#include <future>

namespace sayvelo {

// One thread is what makes the queue first in, first out.
SettingsWorker::SettingsWorker(MainQueue &mainQueue) : m_mainQueue(mainQueue), m_thread(1) {}

void SettingsWorker::waitUntilIdleForTesting()
{
    std::promise<void> done;
    auto finished = done.get_future();
    m_thread.post([&done] { done.set_value(); });
    finished.wait();
}

} // namespace sayvelo
