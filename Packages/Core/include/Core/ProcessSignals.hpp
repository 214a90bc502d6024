// Process-wide signal set-up shared by the application and the test programs.
#pragma once

namespace sayvelo {

/// Ignores SIGPIPE for the whole process, so a write to a closed socket or pipe fails with
/// EPIPE instead of ending the process. Call once at start-up, before any thread starts.
void ignoreSigpipe();

} // namespace sayvelo
