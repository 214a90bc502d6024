// Recorded speech: mono 32-bit float samples at 16 kHz.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace sayvelo {

/// The one form of recorded audio passed between the recorder, the dictation pipeline and the
/// transcription engines. The rate and channel count are facts of the format, not fields.
/// Plain value; any thread.
struct PCMBuffer {
    static constexpr double sampleRate = 16000.0;
    static constexpr int channelCount = 1;

    /// The samples in time order, nominally in -1...1 (not enforced).
    std::vector<float> samples;

    PCMBuffer() = default;
    explicit PCMBuffer(std::vector<float> samples) : samples(std::move(samples)) {}

    std::size_t sampleCount() const { return samples.size(); }
    /// Seconds: `sampleCount()` / 16000.
    double duration() const { return static_cast<double>(samples.size()) / sampleRate; }

    void append(std::span<const float> more)
    {
        samples.insert(samples.end(), more.begin(), more.end());
    }

    /// The samples of the half-open index range [lower, upper), clamped to the buffer; an
    /// inverted or empty range gives an empty buffer.
    PCMBuffer sliced(std::int64_t lower, std::int64_t upper) const;

    /// Same length and equal elements in order (ordinary float equality).
    friend bool operator==(const PCMBuffer &, const PCMBuffer &) = default;
};

} // namespace sayvelo
