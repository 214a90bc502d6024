// The dictation pipeline's microphone over the audio module's recorder.
#include "Dictation/DictationRecorder.hpp"

#include <AudioKit/AudioRecorder.hpp>

namespace sayvelo {

// Passes each dictation recorder call straight on to the audio module's recorder and keeps no
// state or checks of its own, so blocking, failures and the required order of start, stop and
// cancel are that recorder's to decide.
void AudioKitDictationRecorder::start() { m_recorder.start(); }

void AudioKitDictationRecorder::waitForFirstBuffer(std::stop_token stop)
{
    m_recorder.waitForFirstBuffer(std::move(stop));
}

PCMBuffer AudioKitDictationRecorder::stop() { return m_recorder.stop(); }

void AudioKitDictationRecorder::cancel() { m_recorder.cancel(); }

std::shared_ptr<Channel<float>> AudioKitDictationRecorder::rmsStream() const
{
    return m_recorder.rmsStream();
}

std::shared_ptr<Channel<std::string>> AudioKitDictationRecorder::pcm16ChunkStream() const
{
    return m_recorder.pcm16ChunkStream();
}

} // namespace sayvelo
