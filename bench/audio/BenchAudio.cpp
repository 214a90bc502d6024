// Trim plus WAV encode of a 60-second recording (target: under 2 ms).
#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/VoiceActivity.hpp>
#include <AudioKit/WAVEncoder.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// One minute at 16 kHz: half a second of silence at each end, speech-like noise between.
sayvelo::PCMBuffer minuteOfSpeech()
{
    constexpr std::size_t kCount = 60 * 16000;
    std::vector<float> samples(kCount, 0.0F);
    std::uint32_t state = 12345;
    for (std::size_t i = 8000; i < kCount - 8000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so the fixed seed yields the same samples on
        // every run.
        state = state * 1664525U + 1013904223U;
        // The top 24 bits fit a float exactly; dividing by 2^24 gives [0, 1), which the
        // subtraction centres on zero as [-0.5, 0.5).
        const float noise = static_cast<float>(state >> 8) / static_cast<float>(1U << 24) - 0.5F;
        // Peaks stay within 0.15 (0.3 times 0.5). The sine repeats about every 5,655 samples, or
        // 0.35 s, so the level swells and fades.
        samples[i] = 0.3F * noise * static_cast<float>(std::sin(static_cast<double>(i) / 900.0));
    }
    return sayvelo::PCMBuffer(std::move(samples));
}

void trimAndEncodeSixtySeconds(benchmark::State &state)
{
    const sayvelo::PCMBuffer recording = minuteOfSpeech();
    for (auto _ : state) {
        const auto bounds = sayvelo::VoiceActivity::trimBounds(recording, -40.0F, 320);
        // Without bounds both ends become 0, and an empty span is encoded.
        const auto start = static_cast<std::int64_t>(bounds ? bounds->start : 0);
        const auto end = static_cast<std::int64_t>(bounds ? bounds->end : 0);
        const std::span<const float> kept(recording.samples.data() + start,
                                          static_cast<std::size_t>(end - start));
        std::string wav = sayvelo::WAVEncoder::encode(kept);
        benchmark::DoNotOptimize(wav.data());
    }
    // Counts input samples, 960,000 per iteration, including those trimmed away.
    state.SetItemsProcessed(state.iterations() *
                            static_cast<std::int64_t>(recording.sampleCount()));
}

BENCHMARK(trimAndEncodeSixtySeconds)->Unit(benchmark::kMillisecond);

} // namespace
