// The question "may this application record?" put to the sound system.
#pragma once

#include <AudioKit/MicDiagnostics.hpp>

namespace sayvelo {

/// Answers the live microphone authorization. Implementations keep no state between calls and
/// never throw; any thread (a request asks from a worker while a getter asks from the main
/// thread).
class MicrophoneProbe {
public:
    virtual ~MicrophoneProbe() = default;
    /// Blocks briefly while the sound server answers.
    virtual MicDiagnostics::Authorization authorization() = 0;
};

} // namespace sayvelo
