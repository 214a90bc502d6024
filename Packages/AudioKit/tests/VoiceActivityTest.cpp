// Loudness measurement and the speech span of a recording.
#include <AudioKit/VoiceActivity.hpp>

#include "AudioFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace sayvelo {
namespace {

// Checks loudness measurement and the search for the loud span of a recording. Most trim cases
// join frames of constant amplitude, so a frame's RMS is its amplitude and the expected sample
// range can be worked out by hand. The level functions are tested on their own first; a later test
// feeds their result back as the threshold to probe the boundary, and the last one uses a spoken
// phrase padded with silence.
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<float> constant(std::size_t count, float value)
{
    return std::vector<float>(count, value);
}

// Frames of 320 samples, each either silent (0) or at the given amplitude.
PCMBuffer frames(const std::vector<float> &amplitudes, std::size_t frameSize = 320)
{
    PCMBuffer buffer;
    for (float a : amplitudes) {
        buffer.append(constant(frameSize, a));
    }
    return buffer;
}

TEST(VoiceActivity, RmsAndDecibels)
{
    EXPECT_EQ(VoiceActivity::rms({}), 0.0F);
    // Four 3s and three -4s give a mean square of (36 + 48) / 7 = 12, so the RMS is about 3.464.
    EXPECT_FLOAT_EQ(VoiceActivity::rms(std::vector<float>{3, -4, 3, -4, 3, -4, 3}),
                    std::sqrt((4 * 9 + 3 * 16) / 7.0F));
    const std::vector<float> alternating = {1, -1, 1, -1, 1};
    EXPECT_FLOAT_EQ(VoiceActivity::rms(alternating), 1.0F);

    // Zero, negative and NaN levels all map to minus infinity, which lies below every finite
    // threshold.
    EXPECT_EQ(VoiceActivity::decibels(0), -kInf);
    EXPECT_EQ(VoiceActivity::decibels(-0.5F), -kInf);
    EXPECT_EQ(VoiceActivity::decibels(NAN), -kInf);
    EXPECT_EQ(VoiceActivity::decibels(1), 0.0F);
    // The scale is 20 * log10(level): 0.01 gives -40, and 2 gives about 6.02 because levels above
    // 1 are not clamped.
    EXPECT_NEAR(VoiceActivity::decibels(0.01F), -40.0F, 1e-4);
    EXPECT_NEAR(VoiceActivity::decibels(2), 6.0206F, 1e-3);
}

TEST(VoiceActivity, TrimBoundsOnFrames)
{
    struct Case {
        const char *name;
        PCMBuffer buffer;
        float threshold;
        int frameSize;
        std::optional<TrimBounds> expected;
    };
    // The ten loud samples after one full silent frame form a short frame of their own, so the
    // span ends at the real sample count, 330, and not at 640.
    PCMBuffer partialLoud(constant(320, 0));
    partialLoud.append(constant(10, 0.5F));
    // Bounds are sample offsets with an exclusive end. In the gap case frames 1 and 4 are loud, so
    // the span runs from 1 * 320 to 5 * 320 = 1600 and keeps the silent frames between them.
    const std::vector<Case> cases = {
        {"empty buffer", PCMBuffer(), -40, 320, std::nullopt},
        {"frame size 0", frames({0.5F}), -40, 0, std::nullopt},
        {"frame size -1", frames({0.5F}), -40, -1, std::nullopt},
        {"all silent", frames({0, 0, 0}), -40, 320, std::nullopt},
        {"all quiet below threshold", frames({0.001F, 0.001F}), -40, 320, std::nullopt},
        {"only the short last frame is loud", partialLoud, -40, 320, TrimBounds{320, 330}},
        {"quiet gap inside speech stays", frames({0, 0.3F, 0, 0, 0.2F, 0}), -40, 320,
         TrimBounds{320, 1600}},
        {"loud from the first sample", frames({0.3F, 0}), -40, 320, TrimBounds{0, 320}},
        {"negative infinity passes silence", frames({0, 0}), -kInf, 320, TrimBounds{0, 640}},
        {"NaN threshold passes nothing", frames({0.5F}), NAN, 320, std::nullopt},
        {"frame larger than the buffer", frames({0.5F}, 100), -40, 320, TrimBounds{0, 100}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VoiceActivity::trimBounds(c.buffer, c.threshold, c.frameSize), c.expected)
            << c.name;
    }
}

TEST(VoiceActivity, FrameAtExactlyTheThresholdPasses)
{
    const PCMBuffer buffer = frames({0, 0.01F, 0});
    // The threshold is measured from identical samples, since a literal -40 could differ from the
    // computed level by rounding.
    const float level = VoiceActivity::decibels(VoiceActivity::rms(constant(320, 0.01F)));
    EXPECT_EQ(VoiceActivity::trimBounds(buffer, level, 320), (TrimBounds{320, 640}));
    // One float step higher must reject the frame, which together with the check above fixes the
    // comparison as greater-or-equal.
    EXPECT_EQ(VoiceActivity::trimBounds(buffer, std::nextafter(level, kInf), 320), std::nullopt);
}

TEST(VoiceActivity, TrimBoundsOfSpeechPaddedWithSilenceLandInsideTheSpeech)
{
    test::TempDir dir;
    const PCMBuffer speech = test::spokenPhrase(dir, "the quick brown fox jumps over the lazy dog");
    ASSERT_GT(speech.duration(), 1.0);
    // 16000 is 50 whole frames of 320, so the speech begins on a frame boundary and no frame mixes
    // leading silence with it; otherwise the start could land before kPad.
    constexpr std::size_t kPad = 16000;
    PCMBuffer padded(constant(kPad, 0));
    padded.append(speech.samples);
    padded.append(constant(kPad, 0));

    const auto bounds = VoiceActivity::trimBounds(padded, -40, 320);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_GE(bounds->start, kPad);
    EXPECT_LE(bounds->end, kPad + speech.sampleCount());
    // Most of the phrase survives: only espeak's own quiet lead-in and tail may go.
    EXPECT_GT(bounds->end - bounds->start, speech.sampleCount() * 3 / 4);
}

} // namespace
} // namespace sayvelo
