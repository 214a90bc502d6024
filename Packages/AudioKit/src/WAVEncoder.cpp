// Writing and reading 16-bit PCM WAV bytes.
#include "AudioKit/WAVEncoder.hpp"

#include "AudioKit/AudioError.hpp"
#include "PCM16.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace sayvelo::WAVEncoder {
namespace {

// Converts between float samples and a mono 16 kHz 16-bit WAV held in memory. encode writes a
// fixed 44-byte header field by field and then the samples; decode accepts just that layout and
// returns nullopt for anything else. decode reads at absolute offsets, so a change to the order of
// encode's header fields must be matched there.
constexpr std::size_t kHeaderSize = 44;
constexpr std::uint32_t kSampleRate = 16000;

void put32(std::string &out, std::uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
}

void put16(std::string &out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Goes from the highest byte down, so the result does not depend on the host's byte order: 80 3E
// 00 00 gives 0x3E80, which is 16000. The caller ensures that four bytes exist at `at`.
std::uint32_t read32(std::string_view bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

std::uint16_t read16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

} // namespace

std::string encode(const PCMBuffer &buffer)
{
    return encode(std::span<const float>(buffer.samples));
}

std::string encode(std::span<const float> samples)
{
    // This has to come before the cast to 32 bits, which would silently wrap a larger size.
    if (samples.size() > maxSampleCount) {
        throw AudioError::formatConversionFailed("recording too long for a WAV file");
    }
    const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
    std::string out;
    out.reserve(kHeaderSize + dataSize);
    out.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data, so 100 samples
    // give 236.
    put32(out, 36 + dataSize);
    out.append("WAVE");
    out.append("fmt ");
    put32(out, 16);
    put16(out, audioFormatPCM);
    put16(out, 1);
    put32(out, kSampleRate);
    // Bytes per second: 16000 mono samples of 2 bytes make 32000.
    put32(out, kSampleRate * 2);
    put16(out, 2);
    put16(out, bitsPerSample);
    out.append("data");
    put32(out, dataSize);
    out.resize(kHeaderSize + dataSize);
    char *data = out.data() + kHeaderSize;
    // Converting a block into a local array lets the compiler vectorise the loop, which it cannot
    // do while writing through a char pointer that might alias the samples.
    constexpr std::size_t kBlock = 512;
    std::array<std::int16_t, kBlock> block{};
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::size_t count = std::min(kBlock, samples.size() - at);
        for (std::size_t i = 0; i < count; ++i) {
            block[i] = pcm16Sample(samples[at + i]);
        }
        // On a little-endian host the block already has the file's byte order and can be copied
        // whole.
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(data, block.data(), count * 2);
            data += count * 2;
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                const auto bits = static_cast<std::uint16_t>(block[i]);
                *data++ = static_cast<char>(bits & 0xFF);
                *data++ = static_cast<char>(bits >> 8);
            }
        }
    }
    return out;
}

std::optional<PCMBuffer> decode(std::string_view bytes)
{
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    if (bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE" ||
        bytes.substr(12, 4) != "fmt ") {
        return std::nullopt;
    }
    if (read16(bytes, 20) != audioFormatPCM || read16(bytes, 22) != 1 ||
        read32(bytes, 24) != kSampleRate || read16(bytes, 34) != bitsPerSample) {
        return std::nullopt;
    }
    if (bytes.substr(36, 4) != "data") {
        return std::nullopt;
    }
    const std::uint64_t dataSize = read32(bytes, 40);
    // The sum is done in 64 bits, so even a claimed size of 0xFFFFFFFF cannot wrap past the check.
    // Bytes after the data are accepted and ignored.
    if (bytes.size() < kHeaderSize + dataSize) {
        return std::nullopt;
    }
    // An odd size loses its last byte: 5 bytes give 2 samples.
    const std::size_t count = static_cast<std::size_t>(dataSize / 2);
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto s = static_cast<std::int16_t>(read16(bytes, kHeaderSize + 2 * i));
        // 32767 becomes exactly 1.0, while -32768 lands just below -1.0.
        samples[i] = static_cast<float>(s) / 32767.0F;
    }
    return PCMBuffer(std::move(samples));
}

} // namespace sayvelo::WAVEncoder
