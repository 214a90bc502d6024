// Failure reporting for assertions and the thread checker.
#include "Core/Assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace sayvelo::detail {

// Reports fatal failures on stderr before aborting, and ties a thread checker to the thread that
// first checks it while it has no owner.
void assertFailed(const char *condition, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
    std::abort();
}

void unreachable(const char *message, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: unreachable: %s\n", file, line, message);
    std::abort();
}

} // namespace sayvelo::detail

namespace sayvelo {

bool ThreadChecker::calledOnValidThread() const
{
    const auto self = std::this_thread::get_id();
    std::thread::id expected{};
    // Claims an unowned checker atomically; on failure, expected receives the current owner's id,
    // which the return below compares.
    if (m_owner.compare_exchange_strong(expected, self)) {
        return true;
    }
    return expected == self;
}

void ThreadChecker::detachFromThread()
{
    // The default id means no owner, so the next check claims the checker.
    m_owner.store(std::thread::id{});
}

} // namespace sayvelo
