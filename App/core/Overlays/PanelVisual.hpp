// What the dictation panel shows in each phase, and the numbers its motion follows.
#pragma once

#include "Dictation/DictationState.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sayvelo {

/// The two looks of the audio displays: following the voice, or breathing on their own.
enum class AudioMode { Listening, Transcribing };

/// What one phase looks like: its title, its audio ribbon (none without a mode) and the
/// amplitude of its wave lines in pixels. Equal when all three are equal (text titles by text).
/// Plain value; any thread.
struct PanelVisual {
    enum class Title { None, Text, WarmupDots };

    Title title = Title::None;
    /// The text of a `Text` title, shown verbatim.
    std::string titleText;
    std::optional<AudioMode> barMode;
    double waveAmplitude = 4;

    friend bool operator==(const PanelVisual &, const PanelVisual &) = default;
};

/// The look of `state`: "Listening" with the listening ribbon while recording or streaming
/// (never the partial text), "Transcribing…" with the breathing ribbon, the message of an
/// error, the warm-up dots, and otherwise no title. Any thread.
PanelVisual panelVisual(const DictationState &state);

/// What the panel draws part-way through the change from one look to the next.
struct PanelVisualMix {
    /// One title drawn at an opacity.
    struct TitleLayer {
        PanelVisual::Title title = PanelVisual::Title::None;
        std::string text;
        double opacity = 1;
        friend bool operator==(const TitleLayer &, const TitleLayer &) = default;
    };

    /// The wave line's amplitude, eased from the old to the new.
    double lineAmplitude = 4;
    /// The ribbon's mode (none: no ribbon) and opacity; it takes the new amplitude at once.
    std::optional<AudioMode> ribbonMode;
    double ribbonOpacity = 0;
    /// The titles to draw, the outgoing one first; titles of kind None are left out.
    std::vector<TitleLayer> titles;
};

/// The mix of `from` and `to` at `progress` (0 to 1, already eased): a ribbon that appears or
/// goes fades, one that stays switches its mode at once; a different title crossfades (a new
/// text is a new title); the line's amplitude moves linearly. Any thread.
PanelVisualMix mixPanelVisuals(const PanelVisual &from, const PanelVisual &to, double progress);

/// The voice energy that speeds the mascot up: the mean of the newest five levels (dB) mapped
/// from -60..0 to 0..1, clamped; 0 without levels. Any thread.
double liveEnergy(std::span<const float> rms);

/// The opacity of warm-up dot `index` (0 to 2) at `clock` seconds: each pulses between 0.25
/// and 1 every 0.9 s, a third of a period after the one before. Any thread.
double warmupDotOpacity(double clock, int index);

/// The slow side-to-side drift of the mascot along the wave: 0 at the left end, 1 at the
/// right, turning at both ends, faster with more voice energy. A pause between two steps
/// (the panel was hidden) counts as at most 0.05 s, so the mascot goes on from where it stood.
/// Main thread only; owned by the panel view.
class SayveloDrift {
public:
    /// Moves the mascot for the time since the previous step at `energy` (0 to 1); the first
    /// step only records the time.
    void tick(double energy, double nowSeconds);

    double progress() const { return m_progress; }
    double direction() const { return m_direction; }
    /// Puts the mascot at `progress` moving in `direction` (+1 right, -1 left).
    void setPositionForTesting(double progress, double direction)
    {
        m_progress = progress;
        m_direction = direction;
    }

private:
    double m_progress = 0;
    double m_direction = 1;
    std::optional<double> m_lastTick;
};

} // namespace sayvelo
