// ThreadSanitizer's built-in suppressions for every test executable of a thread-sanitized build.

#if defined(__SANITIZE_THREAD__)
// GLib and GIO (under libsecret's D-Bus calls to the keyring) are not instrumented and hand
// memory between their threads behind their own futex locks, which the sanitizer cannot see.
// A report with a frame inside them is taken for one of those hand-overs; races between our own
// frames alone still show.
extern "C" const char *__tsan_default_suppressions()
{
    return "race:libglib-2.0.so.0\n"
           "race:libgio-2.0.so.0\n";
}
#endif
