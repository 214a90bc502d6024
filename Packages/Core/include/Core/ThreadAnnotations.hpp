// Lock annotations that clang's -Wthread-safety checks; other compilers see nothing.
#pragma once

#if defined(__clang__)
#define SAYVELO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SAYVELO_THREAD_ANNOTATION(x)
#endif

/// Marks a type as a lock the analysis tracks (`sayvelo::Mutex`).
#define SAYVELO_CAPABILITY(name) SAYVELO_THREAD_ANNOTATION(capability(name))
/// Marks an RAII type whose lifetime holds a capability (`sayvelo::MutexLock`).
#define SAYVELO_SCOPED_CAPABILITY SAYVELO_THREAD_ANNOTATION(scoped_lockable)
/// A member only touched with `mutex` held.
#define SAYVELO_GUARDED_BY(mutex) SAYVELO_THREAD_ANNOTATION(guarded_by(mutex))
/// A pointer member whose pointee is only touched with `mutex` held.
#define SAYVELO_PT_GUARDED_BY(mutex) SAYVELO_THREAD_ANNOTATION(pt_guarded_by(mutex))
/// A function (or lambda) the caller must call with these locks held.
#define SAYVELO_REQUIRES(...) SAYVELO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
/// A function the caller must not call with these locks held (it takes them itself).
#define SAYVELO_EXCLUDES(...) SAYVELO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
/// A function that takes these locks (or the object itself when empty) and returns holding them.
#define SAYVELO_ACQUIRE(...) SAYVELO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
/// A function that releases these locks (or the object itself when empty).
#define SAYVELO_RELEASE(...) SAYVELO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
/// A function that takes the lock only when it returns `result`.
#define SAYVELO_TRY_ACQUIRE(...) SAYVELO_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
/// A function that tells the analysis the lock is held (it cannot see it otherwise).
#define SAYVELO_ASSERT_CAPABILITY(x) SAYVELO_THREAD_ANNOTATION(assert_capability(x))
/// Exempts a function the analysis cannot follow; say why beside it.
#define SAYVELO_NO_THREAD_SAFETY_ANALYSIS SAYVELO_THREAD_ANNOTATION(no_thread_safety_analysis)
