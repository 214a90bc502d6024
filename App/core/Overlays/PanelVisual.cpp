// The dictation panel's looks per phase, its energy, dots and drift.
#include "Overlays/PanelVisual.hpp"

#include <Core/Assert.hpp>
#include <LocalizationKit/L10n.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sayvelo {

PanelVisual panelVisual(const DictationState &state)
{
    using Kind = DictationState::Kind;
    switch (state.kind()) {
    // Pasting looks the same as Idle: the default look, without title or ribbon and with amplitude
    // 4.
    case Kind::Idle:
    case Kind::Pasting:
        return {};
    case Kind::WarmingUp:
        return {PanelVisual::Title::WarmupDots, {}, std::nullopt, 4};
    case Kind::Recording:
    case Kind::Streaming:
        return {PanelVisual::Title::Text, L10n::Dictation::listening(), AudioMode::Listening, 7};
    case Kind::Transcribing:
        return {PanelVisual::Title::Text, L10n::Dictation::transcribing(), AudioMode::Transcribing,
                6};
    case Kind::Error:
        return {PanelVisual::Title::Text, state.message(), std::nullopt, 4};
    }
    SAYVELO_UNREACHABLE("unknown dictation state");
}

PanelVisualMix mixPanelVisuals(const PanelVisual &from, const PanelVisual &to, double progress)
{
    progress = std::clamp(progress, 0.0, 1.0);
    PanelVisualMix mix;
    mix.lineAmplitude = from.waveAmplitude + (to.waveAmplitude - from.waveAmplitude) * progress;
    // The incoming mode is tested first, so going from listening to transcribing keeps the ribbon
    // at full opacity. From Idle to Recording at progress 0.25 the ribbon has opacity 0.25 and the
    // line amplitude 4 + 3 * 0.25 = 4.75.
    if (to.barMode) {
        mix.ribbonMode = to.barMode;
        mix.ribbonOpacity = from.barMode ? 1 : progress;
    } else if (from.barMode && progress < 1) {
        mix.ribbonMode = from.barMode;
        mix.ribbonOpacity = 1 - progress;
    }
    const auto add = [&mix](const PanelVisual &visual, double opacity) {
        if (visual.title != PanelVisual::Title::None && opacity > 0) {
            mix.titles.push_back({visual.title, visual.titleText, opacity});
        }
    };
    const bool sameTitle = from.title == to.title && from.titleText == to.titleText;
    // An unchanged title is drawn once at full opacity; two half-opaque copies on top of each
    // other would look dimmer midway through the change.
    if (sameTitle || progress >= 1) {
        add(to, 1);
    } else {
        add(from, 1 - progress);
        add(to, progress);
    }
    return mix;
}

// Unlike `listeningEnergy` this has no threshold, so quiet sound counts too: a mean of -57 dB
// gives 0.05.
double liveEnergy(std::span<const float> rms)
{
    if (rms.empty()) {
        return 0;
    }
    const std::size_t count = std::min<std::size_t>(5, rms.size());
    float sum = 0;
    for (float level : rms.last(count)) {
        sum += level;
    }
    const float mean = sum / float(count);
    return std::clamp((double(mean) + 60) / 60, 0.0, 1.0);
}

double warmupDotOpacity(double clock, int index)
{
    double p = std::fmod(clock / 0.9 - 0.33 * index, 1.0);
    // `fmod` keeps the sign of its first argument. At clock 0, dot 1 gets -0.33, which becomes
    // 0.67, the same point of the cycle.
    if (p < 0) {
        p += 1;
    }
    return 0.25 + 0.75 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * p));
}

void SayveloDrift::tick(double energy, double nowSeconds)
{
    if (m_lastTick) {
        const double step = std::min(nowSeconds - *m_lastTick, 0.05);
        // The constant part keeps the mascot moving in silence: a full crossing takes 1 / 0.008 =
        // 125 seconds at energy 0 and about 11 seconds at energy 1. Stopping exactly at an end
        // before turning keeps the progress within 0..1.
        m_progress += (energy * 0.08 + 0.008) * step * m_direction;
        if (m_progress >= 1) {
            m_progress = 1;
            m_direction = -1;
        } else if (m_progress <= 0) {
            m_progress = 0;
            m_direction = 1;
        }
    }
    m_lastTick = nowSeconds;
}

} // namespace sayvelo
