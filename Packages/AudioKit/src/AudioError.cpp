// Texts of the audio module's error.
#include "AudioKit/AudioError.hpp"

#include <Core/Assert.hpp>

#include <utility>

namespace sayvelo {

// Builds the audio module's error values and their texts. The static factories are the way in:
// each pairs a kind with its reason and goes through this private constructor, which renders the
// user message once and stores it for what(). That call to userMessage() reads m_kind and
// m_reason, so both must stay declared before m_what in the class.
AudioError::AudioError(Kind kind, std::string reason)
    : m_kind(kind), m_reason(std::move(reason)), m_what(userMessage())
{
}

AudioError AudioError::engineStartFailed(std::string reason)
{
    return AudioError(Kind::EngineStartFailed, std::move(reason));
}

AudioError AudioError::formatConversionFailed(std::string reason)
{
    return AudioError(Kind::FormatConversionFailed, std::move(reason));
}

AudioError AudioError::noInputDevice()
{
    // The empty reason keeps equality simple: two errors of this kind always compare equal.
    return AudioError(Kind::NoInputDevice, {});
}

AudioError AudioError::microphoneDenied()
{
    return AudioError(Kind::MicrophoneDenied, {});
}

AudioError AudioError::tapAlreadyInstalled()
{
    return AudioError(Kind::TapAlreadyInstalled, {});
}

AudioError AudioError::recordingFailed(std::string reason)
{
    return AudioError(Kind::RecordingFailed, std::move(reason));
}

std::string AudioError::userMessage() const
{
    switch (m_kind) {
    case Kind::EngineStartFailed:
        return "Couldn't start audio: " + m_reason;
    case Kind::FormatConversionFailed:
        return "Audio conversion failed: " + m_reason;
    case Kind::NoInputDevice:
        return "No microphone found.";
    case Kind::MicrophoneDenied:
        return "Microphone permission is required.";
    case Kind::TapAlreadyInstalled:
        return "An audio tap is already installed.";
    case Kind::RecordingFailed:
        return "Recording stopped: " + m_reason;
    }
    // The switch has no default, so a compiler can warn when a new kind lacks a text here.
    SAYVELO_UNREACHABLE("unknown audio error");
}

// The reason is quoted as it stands, without escaping. AudioRecorder::start keeps this text as the
// last start error.
std::string AudioError::description() const
{
    switch (m_kind) {
    case Kind::EngineStartFailed:
        return "engineStartFailed(reason: \"" + m_reason + "\")";
    case Kind::FormatConversionFailed:
        return "formatConversionFailed(reason: \"" + m_reason + "\")";
    case Kind::NoInputDevice:
        return "noInputDevice";
    case Kind::MicrophoneDenied:
        return "microphoneDenied";
    case Kind::TapAlreadyInstalled:
        return "tapAlreadyInstalled";
    case Kind::RecordingFailed:
        return "recordingFailed(reason: \"" + m_reason + "\")";
    }
    SAYVELO_UNREACHABLE("unknown audio error");
}

const char *AudioError::what() const noexcept
{
    // The pointer stays valid only as long as this error object; nothing is allocated here, which
    // noexcept relies on.
    return m_what.c_str();
}

} // namespace sayvelo
