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
    // Two selects the compiler turns into min/max instructions: NaN fails `x < 1` and so
    // becomes 1.
    float clamped = x < 1.0F ? x : 1.0F;
    clamped = clamped > -1.0F ? clamped : -1.0F;
    return static_cast<std::int16_t>(static_cast<std::int32_t>(clamped * 32767.0F));
}

/// Appends `x` as two little-endian bytes.
inline void appendPCM16(std::string &out, float x)
{
    const auto bits = static_cast<std::uint16_t>(pcm16Sample(x));
    out.push_back(static_cast<char>(bits & 0xFF));
    out.push_back(static_cast<char>(bits >> 8));
}

} // namespace sayvelo
