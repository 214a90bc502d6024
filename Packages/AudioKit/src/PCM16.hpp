// Conversion of float samples to 16-bit integers, shared by the WAV encoder and the chunk stream
// so both produce identical values.
#pragma once

#include <cstdint>
#include <string>

namespace sayvelo {

/// Full scale is +-32767 (-32768 never occurs); NaN and values >= 1 become 32767, the rest is
/// clamped at -1, scaled and truncated toward zero.
inline std::int16_t pcm16Sample(float x)
{
    const float v = x < 1.0F ? (x > -1.0F ? x : -1.0F) * 32767.0F : 32767.0F;
    return static_cast<std::int16_t>(v);
}

/// Appends `x` as two little-endian bytes.
inline void appendPCM16(std::string &out, float x)
{
    const auto bits = static_cast<std::uint16_t>(pcm16Sample(x));
    out.push_back(static_cast<char>(bits & 0xFF));
    out.push_back(static_cast<char>(bits >> 8));
}

} // namespace sayvelo
