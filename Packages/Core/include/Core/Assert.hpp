// Assertions for broken invariants, and debug-only checks of thread confinement.
#pragma once

#include "Core/ThreadAnnotations.hpp"

#include <atomic>
#include <thread>

namespace sayvelo::detail {
[[noreturn]] void assertFailed(const char *condition, const char *file, int line);
[[noreturn]] void unreachable(const char *message, const char *file, int line);
} // namespace sayvelo::detail

#ifdef NDEBUG
#define SAYVELO_ASSERT(condition) ((void)0)
#else
/// Aborts a debug build when an invariant is broken. Never use it on user input.
#define SAYVELO_ASSERT(condition)                                                                  \
    ((condition) ? (void)0 : ::sayvelo::detail::assertFailed(#condition, __FILE__, __LINE__))
#endif

/// Marks a point the code can never reach (the end of a switch over every enumerator).
#define SAYVELO_UNREACHABLE(message) ::sayvelo::detail::unreachable(message, __FILE__, __LINE__)

namespace sayvelo {

/// Remembers the first thread that calls it and reports whether later calls come from the same
/// thread. Any thread; the binding itself is atomic.
class ThreadChecker {
public:
    bool calledOnValidThread() const;
    /// Forgets the bound thread, so the next caller binds it (an object handed to a new owner).
    void detachFromThread();

private:
    mutable std::atomic<std::thread::id> m_owner{};
};

} // namespace sayvelo

#ifdef NDEBUG
#define SAYVELO_THREAD_CHECKER(name) static_assert(true)
#define SAYVELO_ASSERT_ON_THREAD(name) ((void)0)
#else
/// Declares a debug-only thread checker member.
#define SAYVELO_THREAD_CHECKER(name) ::sayvelo::ThreadChecker name
/// Asserts in debug builds that the caller is on the thread the checker is bound to.
#define SAYVELO_ASSERT_ON_THREAD(name) SAYVELO_ASSERT((name).calledOnValidThread())
#endif
