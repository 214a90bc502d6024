// The dictation panel's look per phase, its live energy, the warm-up dots and the drift.
#include "Overlays/PanelVisual.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

TEST(PanelVisual, EveryPhaseHasItsTitleRibbonAndAmplitude)
{
    using Title = PanelVisual::Title;
    struct Case {
        DictationState state;
        PanelVisual expected;
    };
    const Case cases[] = {
        {DictationState::idle(), {Title::None, "", std::nullopt, 4}},
        {DictationState::warmingUp(), {Title::WarmupDots, "", std::nullopt, 4}},
        {DictationState::recording(), {Title::Text, "Listening", AudioMode::Listening, 7}},
        // The partial text of a streaming dictation never reaches the panel.
        {DictationState::streaming("half a sen"),
         {Title::Text, "Listening", AudioMode::Listening, 7}},
        {DictationState::transcribing(),
         {Title::Text, "Transcribing\u2026", AudioMode::Transcribing, 6}},
        {DictationState::pasting(), {Title::None, "", std::nullopt, 4}},
        {DictationState::error("No microphone found."),
         {Title::Text, "No microphone found.", std::nullopt, 4}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(panelVisual(c.state), c.expected) << c.state.description();
    }
    EXPECT_EQ(panelVisual(DictationState::recording()),
              panelVisual(DictationState::streaming("anything")));
    EXPECT_NE(panelVisual(DictationState::error("a")), panelVisual(DictationState::error("b")));
}

TEST(PanelVisual, AChangeOfLookCrossfadesTitlesFadesTheRibbonAndEasesTheLine)
{
    using Title = PanelVisual::Title;
    using Layer = PanelVisualMix::TitleLayer;
    const auto recording = panelVisual(DictationState::recording());
    const auto transcribing = panelVisual(DictationState::transcribing());
    const auto idle = panelVisual(DictationState::idle());
    const auto warming = panelVisual(DictationState::warmingUp());

    // Recording to transcribing, half-way: the ribbon stays and breathes at once.
    auto mix = mixPanelVisuals(recording, transcribing, 0.5);
    EXPECT_DOUBLE_EQ(mix.lineAmplitude, 6.5);
    EXPECT_EQ(mix.ribbonMode, AudioMode::Transcribing);
    EXPECT_EQ(mix.ribbonOpacity, 1);
    EXPECT_EQ(mix.titles, (std::vector<Layer>{{Title::Text, "Listening", 0.5},
                                              {Title::Text, "Transcribing\u2026", 0.5}}));

    // Warming up to recording: the ribbon fades in, the dots give way to the text.
    mix = mixPanelVisuals(warming, recording, 0.25);
    EXPECT_EQ(mix.ribbonMode, AudioMode::Listening);
    EXPECT_DOUBLE_EQ(mix.ribbonOpacity, 0.25);
    EXPECT_EQ(mix.titles, (std::vector<Layer>{{Title::WarmupDots, "", 0.75},
                                              {Title::Text, "Listening", 0.25}}));

    // Transcribing to idle: the ribbon fades out with its old mode, then is gone.
    mix = mixPanelVisuals(transcribing, idle, 0.75);
    EXPECT_EQ(mix.ribbonMode, AudioMode::Transcribing);
    EXPECT_DOUBLE_EQ(mix.ribbonOpacity, 0.25);
    EXPECT_EQ(mix.titles, (std::vector<Layer>{{Title::Text, "Transcribing\u2026", 0.25}}));
    mix = mixPanelVisuals(transcribing, idle, 1);
    EXPECT_EQ(mix.ribbonMode, std::nullopt);
    EXPECT_TRUE(mix.titles.empty());
    EXPECT_DOUBLE_EQ(mix.lineAmplitude, 4);

    // A new error text is a new title.
    mix = mixPanelVisuals(panelVisual(DictationState::error("a")),
                          panelVisual(DictationState::error("b")), 0.5);
    EXPECT_EQ(mix.titles.size(), 2u);
}

TEST(PanelVisual, LiveEnergyMapsTheNewestFiveLevels)
{
    struct Case {
        const char *name;
        std::vector<float> rms;
        double expected;
    };
    const Case cases[] = {
        {"no levels", {}, 0},
        {"silence at -60 dB", {-60}, 0},
        {"below -60 dB", {-90, -80}, 0},
        {"0 dB", {0}, 1},
        {"above 0 dB", {6, 12}, 1},
        {"-30 dB is half", {-30}, 0.5},
        // Only the newest five count: the old loud values are gone.
        {"newest five", {0, 0, 0, -30, -30, -30, -30, -30}, 0.5},
        {"mean of fewer than five", {-60, 0}, 0.5},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(liveEnergy(c.rms), c.expected) << c.name;
    }
}

TEST(PanelVisual, WarmupDotsPulseAThirdOfAPeriodApart)
{
    EXPECT_DOUBLE_EQ(warmupDotOpacity(0, 0), 0.25);
    EXPECT_DOUBLE_EQ(warmupDotOpacity(0.45, 0), 1.0);
    EXPECT_DOUBLE_EQ(warmupDotOpacity(0.9, 0), 0.25);
    // The second dot reaches its peak 0.33 of a period later; the negative remainder wraps.
    EXPECT_NEAR(warmupDotOpacity(0.45 + 0.33 * 0.9, 1), 1.0, 1e-12);
    EXPECT_NEAR(warmupDotOpacity(0.1, 2), warmupDotOpacity(0.1 + 0.9 * (1 - 0.66), 0), 1e-12);
}

TEST(SayveloDrift, FirstTickOnlyRecordsTheTime)
{
    SayveloDrift drift;
    drift.tick(1, 100);
    EXPECT_EQ(drift.progress(), 0);
    EXPECT_EQ(drift.direction(), 1);
}

TEST(SayveloDrift, AGapCountsAsAtMostFiftyMilliseconds)
{
    SayveloDrift drift;
    drift.tick(1, 100);
    drift.tick(1, 101); // one second later, at full energy
    EXPECT_NEAR(drift.progress(), 0.088 * 0.05, 1e-12);
    drift.tick(0, 101.01);
    EXPECT_NEAR(drift.progress(), 0.0044 + 0.008 * 0.01, 1e-12);
}

TEST(SayveloDrift, TurnsAtTheEnds)
{
    SayveloDrift drift;
    drift.setPositionForTesting(0.999, 1);
    drift.tick(1, 10);
    drift.tick(1, 10.05);
    EXPECT_EQ(drift.progress(), 1);
    EXPECT_EQ(drift.direction(), -1);
    drift.tick(0, 10.1);
    EXPECT_NEAR(drift.progress(), 1 - 0.008 * 0.05, 1e-12);

    drift.setPositionForTesting(0.0001, -1);
    drift.tick(1, 10.15);
    EXPECT_EQ(drift.progress(), 0);
    EXPECT_EQ(drift.direction(), 1);
}

} // namespace
} // namespace sayvelo
