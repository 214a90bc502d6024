// The microphone as the dictation pipeline uses it.
#pragma once

#include <AudioKit/PCMBuffer.hpp>

#include <Core/Channel.hpp>

#include <memory>
#include <stop_token>
#include <string>

namespace sayvelo {

class AudioRecorder;

/// Starts and stops recordings and carries the level and 16-bit chunk streams. Calls block while
/// the sound server answers: any thread but the main one; implementations serialise internally.
/// Owned by the composition root.
class DictationRecorder {
public:
    virtual ~DictationRecorder() = default;
    /// Throws `AudioError` when capture cannot start.
    virtual void start() = 0;
    /// Returns once the recording has delivered audio, stops or is cancelled, or `stop` is
    /// requested.
    virtual void waitForFirstBuffer(std::stop_token stop) = 0;
    /// Ends the recording and returns its samples; empty when idle.
    virtual PCMBuffer stop() = 0;
    /// Ends the recording and discards it.
    virtual void cancel() = 0;
    /// Levels in dB, one reader; never closed.
    virtual std::shared_ptr<Channel<float>> rmsStream() const = 0;
    /// 3,200-byte chunks of 16-bit mono PCM at 16 kHz, one reader; never closed.
    virtual std::shared_ptr<Channel<std::string>> pcm16ChunkStream() const = 0;
};

/// The application's microphone. Any thread; borrows the recorder.
class AudioKitDictationRecorder final : public DictationRecorder {
public:
    explicit AudioKitDictationRecorder(AudioRecorder &recorder) : m_recorder(recorder) {}
    void start() override;
    void waitForFirstBuffer(std::stop_token stop) override;
    PCMBuffer stop() override;
    void cancel() override;
    std::shared_ptr<Channel<float>> rmsStream() const override;
    std::shared_ptr<Channel<std::string>> pcm16ChunkStream() const override;

private:
    AudioRecorder &m_recorder;
};

} // namespace sayvelo
