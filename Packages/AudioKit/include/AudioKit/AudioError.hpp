// Failures of the audio module: why a recording could not start or did not last.
#pragma once

#include <exception>
#include <string>

namespace sayvelo {

/// The audio module's error. Plain value; any thread.
class AudioError : public std::exception {
public:
    enum class Kind {
        EngineStartFailed,
        FormatConversionFailed,
        NoInputDevice,
        MicrophoneDenied,
        TapAlreadyInstalled,
        RecordingFailed,
    };

    static AudioError engineStartFailed(std::string reason);
    static AudioError formatConversionFailed(std::string reason);
    static AudioError noInputDevice();
    static AudioError microphoneDenied();
    static AudioError tapAlreadyInstalled();
    /// The sound server or the record stream failed while a recording ran.
    static AudioError recordingFailed(std::string reason);

    Kind kind() const { return m_kind; }
    /// The reason of `EngineStartFailed`, `FormatConversionFailed` and `RecordingFailed`; empty
    /// otherwise.
    const std::string &reason() const { return m_reason; }

    /// The text shown to the user ("No microphone found.").
    std::string userMessage() const;
    /// The case name, with its reason for the cases that carry one:
    /// engineStartFailed(reason: "canAddInput false").
    std::string description() const;
    const char *what() const noexcept override;

    /// Same case and, for the cases with a reason, equal reason.
    friend bool operator==(const AudioError &a, const AudioError &b)
    {
        return a.m_kind == b.m_kind && a.m_reason == b.m_reason;
    }

private:
    AudioError(Kind kind, std::string reason);

    Kind m_kind;
    std::string m_reason;
    std::string m_what;
};

} // namespace sayvelo
