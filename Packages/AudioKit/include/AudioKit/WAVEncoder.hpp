// The 16-bit PCM WAV form of recorded audio: the upload and file format of the batch engines.
#pragma once

#include "AudioKit/PCMBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sayvelo {

/// Pure functions; any thread.
namespace WAVEncoder {

inline constexpr std::uint16_t bitsPerSample = 16;
inline constexpr std::uint16_t audioFormatPCM = 1;
/// The most samples whose data size plus the 44-byte header fits the 32-bit RIFF sizes.
inline constexpr std::size_t maxSampleCount = 2'147'483'625;

/// The canonical 44-byte RIFF/WAVE header (PCM, mono, 16000 Hz, 16 bits) followed by the samples
/// as signed 16-bit little-endian values: exactly 44 + 2n bytes. Throws
/// `AudioError::formatConversionFailed` for more than `maxSampleCount` samples, which the
/// header cannot describe.
std::string encode(const PCMBuffer &buffer);
std::string encode(std::span<const float> samples);

/// Reads bytes in exactly the layout `encode` writes (data chunk at offset 36, extra trailing
/// bytes ignored); nothing when the header is not PCM mono 16000 Hz 16-bit or the data is cut
/// short. Each sample s becomes s / 32767.
std::optional<PCMBuffer> decode(std::string_view bytes);

} // namespace WAVEncoder
} // namespace sayvelo
