// A bar meter drawn from a list of levels.
#pragma once

#include <QColor>
#include <QWidget>

#include <vector>

namespace sayvelo {

/// Draws the bars of `waveformBars()` in one colour on a transparent background, clipped to
/// its rectangle. It has no animation of its own: feeding new levels moves the meter.
/// Main thread only; owned by its Qt parent.
class Waveform : public QWidget {
    Q_OBJECT
public:
    Waveform(int barCount, const QColor &fill, bool rounded, QWidget *parent = nullptr);

    void setLevels(std::vector<float> levels);
    const std::vector<float> &levels() const { return m_levels; }
    int barCount() const { return m_barCount; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<float> m_levels;
    int m_barCount;
    QColor m_fill;
    bool m_rounded;
};

} // namespace sayvelo
