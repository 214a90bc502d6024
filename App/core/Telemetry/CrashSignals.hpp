// The fatal-signal and terminate handlers that leave a crash record for the next start.
#pragma once

#include <string>

namespace sayvelo {

/// Process-wide crash capture. On SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT or `std::terminate`
/// the handler, on an alternate stack, writes one record to the spool file with only
/// async-signal-safe calls (the prepared header, signal, fault address, program counter, raw
/// return addresses and the process's memory map), then restores the previous handler and
/// raises the signal again so the process ends as it would have. Only the first crash of a
/// process is written. Main thread only for install and uninstall.
namespace CrashSignals {

/// Installs the handlers, writing to `spoolFd` (open for writing, kept open by the caller) with
/// `header` (text lines) first. Replaces an earlier installation.
void install(int spoolFd, std::string header);

/// Puts back the handlers that were there before `install`.
void uninstall();

} // namespace CrashSignals

} // namespace sayvelo
