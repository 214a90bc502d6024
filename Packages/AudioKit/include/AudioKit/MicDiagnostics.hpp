// A snapshot of the microphone's state for settings and onboarding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The microphone access, the device format and level of the latest recording, and the last
/// start error. Plain value; any thread.
struct MicDiagnostics {
    /// Whether the microphone can be used: here, whether the sound server answers with a real
    /// input source.
    enum class Authorization { Authorized, Denied, Restricted, NotDetermined, Unknown };

    Authorization authorization = Authorization::Unknown;
    /// Sample rate of the device's own format, from the latest recording.
    std::optional<double> inputSampleRate;
    /// Channel count of that format.
    std::optional<int> inputChannelCount;
    /// Captured buffers received in the latest recording.
    int tapBufferCount = 0;
    /// The latest level value (dB, as on the level stream); -160 before the first full window.
    float lastRMS = -160.0F;
    std::optional<std::string> lastStartError;

    friend bool operator==(const MicDiagnostics &, const MicDiagnostics &) = default;
};

/// The authorization's text, its case name ("notDetermined").
std::string_view rawValue(MicDiagnostics::Authorization authorization);
/// The authorization with exactly this text, or none.
std::optional<MicDiagnostics::Authorization> authorizationFromRawValue(std::string_view text);

} // namespace sayvelo
