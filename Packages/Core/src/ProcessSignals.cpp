// Process-wide signal set-up.
#include "Core/ProcessSignals.hpp"

#include <csignal>

namespace sayvelo {

// Ignores SIGPIPE process-wide, so writing to a closed pipe or socket fails with EPIPE.
void ignoreSigpipe()
{
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

} // namespace sayvelo
