// The microphone authorization as the PulseAudio server sees us.
#pragma once

#include "Permissions/MicrophoneProbe.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace sayvelo {

/// Authorized when the server lets us in and has a real (non-monitor) input source; denied
/// when it refuses us access; restricted when no server answers or it only has monitors of
/// outputs. Never starts a server. Any thread; stateless apart from its settings.
class PulseAudioMicrophoneProbe final : public MicrophoneProbe {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{2000};

    /// `server` is a PulseAudio server address; none means the usual default ($PULSE_SERVER
    /// included). A server that has not answered within `timeout` counts as absent.
    explicit PulseAudioMicrophoneProbe(std::optional<std::string> server = std::nullopt,
                                       std::chrono::milliseconds timeout = kDefaultTimeout);

    MicDiagnostics::Authorization authorization() override;

private:
    const std::optional<std::string> m_server;
    const std::chrono::milliseconds m_timeout;
};

} // namespace sayvelo
