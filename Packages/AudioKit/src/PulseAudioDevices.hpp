// Turning the server's sources into device descriptions, shared with the capture engine.
#pragma once

#include "AudioKit/AudioDevices.hpp"
#include "PulseAudioConnection.hpp"

namespace sayvelo::AudioDevices {

DeviceInfo describe(const PulseSource &source);

} // namespace sayvelo::AudioDevices
