// The bar meter.
#include "DesignSystem/Waveform.hpp"
#include "DesignSystem/Shapes.hpp"
#include "DesignSystem/WaveformGeometry.hpp"

#include <QPainter>

namespace sayvelo {

// Stores levels and paints them as a row of bars. setLevels schedules a repaint, and paintEvent
// has waveformBars compute the bars afresh for the current size.
Waveform::Waveform(int barCount, const QColor &fill, bool rounded, QWidget *parent)
    : QWidget(parent), m_barCount(barCount), m_fill(fill), m_rounded(rounded)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void Waveform::setLevels(std::vector<float> levels)
{
    m_levels = std::move(levels);
    update();
}

void Waveform::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A level above 1 gives a bar taller than the widget; the clip keeps it inside.
    painter.setClipRect(rect());
    for (const WaveformBar &bar : waveformBars(QSizeF(size()), m_levels, m_barCount, m_rounded))
        painter.fillPath(continuousRoundedRect(bar.rect, bar.cornerRadius), m_fill);
}

} // namespace sayvelo
