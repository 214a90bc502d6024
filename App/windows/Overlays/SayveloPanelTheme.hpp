// The dictation panel's own colours and title font, given as hexadecimal texts.
#pragma once

#include <QColor>
#include <QFont>
#include <QLinearGradient>

#include <string_view>

namespace sayvelo {

/// The panel's palette, apart from the application's colour tokens. Main thread only.
struct SayveloPanelTheme {
    SayveloPanelTheme() = delete;

    /// The colour of a text such as "#5589e8" at `opacity`; black when the text is not
    /// hexadecimal.
    static QColor hex(std::string_view text, double opacity = 1.0);
    /// The wave line's stroke: clear light blue at both ends, deep blue in the middle, from
    /// `start` to `end`.
    static QLinearGradient waterGradient(QPointF start, QPointF end);
    /// The soft glow under the wave line.
    static QColor waveGlowColor();
    /// The title text and the warm-up dots.
    static QColor titleColor();
    /// The title: the desktop's font at 13 pixels, semibold.
    static QFont titleFont();
};

} // namespace sayvelo
