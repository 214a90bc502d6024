// Line breaking and eliding with Qt's text layout.
#include "Search/ElidedLabel.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sayvelo {

// The fixed vertical policy makes layouts use exactly the hinted height, so the label gets room
// for its lines and no more.
ElidedLabel::ElidedLabel(const QString &text, const QFont &font, const ColorToken &color,
                         int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_color(color.color()), m_maxLines(maxLines)
{
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// New text can change the number of lines as well as the drawing, so the layout is asked again
// before the repaint. Equal text does neither, which lets callers set it freely, even while
// painting.
void ElidedLabel::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(const ColorToken &color)
{
    m_color = color.color();
    update();
}

QStringList ElidedLabel::visibleLines() const { return linesFor(width()); }

// Measuring and painting both go through here, so the height asked for matches the lines drawn.
// With a limit of 2, the first pass appends a wrapped line; the second finds one line stored and
// cuts the rest to fit.
QStringList ElidedLabel::linesFor(int width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0) {
        return lines;
    }
    const QFontMetrics metrics(font());
    QString text = m_text;
    // The text layout breaks at the line separator, not at a plain newline. The swap is one
    // character for one, so line positions still index `text`.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (m_maxLines > 0 && lines.size() == m_maxLines - 1) {
            // The last allowed line takes the whole rest and is cut with an ellipsis.
            QString rest = text.mid(line.textStart());
            // The elided rest is drawn as a single line, so further breaks become spaces.
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines << metrics.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

// Empty text still takes the height of one line.
int ElidedLabel::heightForWidth(int width) const
{
    const QFontMetrics metrics(font());
    const int count = std::max<int>(1, static_cast<int>(linesFor(width).size()));
    return count * metrics.lineSpacing();
}

int ElidedLabel::naturalWidth() const
{
    // Rounded up, with a pixel to spare: the line breaker measures in fractions of a pixel.
    const QFontMetricsF metrics(font());
    // Only the first paragraph is measured, and the result is capped at 480. An advance of 100.2
    // gives 101 + 1 = 102.
    const int natural = static_cast<int>(
        std::ceil(metrics.horizontalAdvance(m_text.section(QLatin1Char('\n'), 0, 0)))) + 1;
    return std::min(natural, 480);
}

QSize ElidedLabel::sizeHint() const
{
    const int hintWidth = naturalWidth();
    // Before the first layout the widget's width means nothing; the hint's own width does.
    const int laidOut = testAttribute(Qt::WA_Resized) || testAttribute(Qt::WA_WState_Visible)
                            ? width()
                            : hintWidth;
    return {hintWidth, heightForWidth(std::max(laidOut, 1))};
}

// Zero width lets a layout squeeze the label, which then wraps or elides.
QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

// Asks for a new layout only while the height is wrong for the new width, so it settles once the
// layout has granted the hinted height.
void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (heightForWidth(event->size().width()) != height()) {
        updateGeometry();
    }
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    const QFontMetrics metrics(font());
    // Text is drawn from its baseline. With an ascent of 12 and a spacing of 16, the baselines are
    // at 12 and 28.
    int y = metrics.ascent();
    for (const auto &line : linesFor(width())) {
        painter.drawText(QPoint(0, y), line);
        y += metrics.lineSpacing();
    }
}

} // namespace sayvelo
