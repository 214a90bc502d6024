// The shapes of the panel's audio displays: the ribbon, the wave line and the bar meter.
#pragma once

#include "Overlays/OverlayGeometry.hpp"
#include "Overlays/PanelVisual.hpp"

#include <span>
#include <string_view>
#include <vector>

namespace sayvelo {

/// The ribbon's curve: its phase (radians), amplitude (pixels), number of whole sine waves
/// across the drawn width, empty margin at each side (pixels) and number of sample points.
struct RibbonCurve {
    double wavePhase = 0;
    double waveAmplitude = 4;
    double waveWavelengths = 3;
    double horizontalInset = 30;
    int resolution = 60;
};

/// The ribbon's thickness while listening: the mean of the newest twelve levels (dB) mapped
/// from -60..0 to 0..1, with everything at or below 0.1 of that range (-54 dB) giving 0 and the
/// rest stretched to 0..1; 0 without levels. Any thread.
double listeningEnergy(std::span<const float> values);

/// The ribbon's thickness in `mode`: while transcribing it breathes between 0.1 and 0.6 with
/// the clock `phase` (seconds), while listening it follows `values`. Any thread.
double ribbonEnergy(AudioMode mode, std::span<const float> values, double phase);

/// The ribbon's closed outline on a `width` × `height` canvas: along the upper edge from left
/// to right, then back along the lower edge. Empty when the inset leaves no width, the energy
/// is 0.02 or less, or the resolution is below 2. Any thread.
std::vector<OverlayPoint> ribbonOutline(const RibbonCurve &curve, double energy, double width,
                                        double height);

/// The wave line across `rect` between its insets: a point every 2 pixels, the last step
/// reaching or passing the right end (up to 2 pixels beyond it). Empty when the insets leave
/// no width. Any thread.
std::vector<OverlayPoint> wavePoints(const OverlayRect &rect, double phase, double amplitude,
                                     double wavelengths, double horizontalInset);

/// The bar meter's count of bars.
inline constexpr int kAudioBarCount = 72;

/// One bar's level in 0..1 while listening: the newest `rmsReach` levels spread over the bars
/// from left (oldest) to right (newest), interpolating between neighbours; 0.02 without
/// levels. Any thread.
double audioBarLiveLevel(std::span<const float> values, int rmsReach, int index);

/// One bar's height in pixels, at least 2: while transcribing, three soft pulses travel along
/// the row with the clock `phase` (seconds); while listening, its live level. Any thread.
double audioBarHeight(AudioMode mode, std::span<const float> values, double phase, int rmsReach,
                      int index, double maxHeight);

/// An sRGB colour with components in 0..1.
struct PanelColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend constexpr bool operator==(const PanelColor &, const PanelColor &) = default;
};

/// The colour of a text such as "#5589e8" (the "#" is optional): its lowest 24 bits as red,
/// green and blue. A text that does not start with hexadecimal digits gives black. Any thread.
PanelColor colorFromHex(std::string_view text);

} // namespace sayvelo
