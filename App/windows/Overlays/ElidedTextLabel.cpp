// Line breaking with a final ellipsis.
#include "Overlays/ElidedTextLabel.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace sayvelo {

// Wraps text with QTextLayout and paints the resulting lines top to bottom. The static
// `visibleLines` does the breaking for measuring and painting alike, so the height asked for
// matches the lines drawn at the same width and font. Nothing is cached: each call lays the text
// out again. The constructor raises the limit to at least one line, so shortening has a last line
// to replace.
ElidedTextLabel::ElidedTextLabel(int maxLines, QWidget *parent)
    : QWidget(parent), m_maxLines(std::max(maxLines, 1)), m_color(palette().color(QPalette::WindowText))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedTextLabel::setText(const QString &text)
{
    if (text == m_text) {
        return;
    }
    m_text = text;
    // A new text may need a different number of lines, so the parent layout has to ask for the
    // height again.
    updateGeometry();
    update();
}

void ElidedTextLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ElidedTextLabel::visibleLines(const QString &text, const QFont &font, int width,
                                          int maxLines)
{
    QStringList lines;
    if (text.isEmpty() || width <= 0) {
        return lines;
    }
    // Newlines in the text are line breaks of their own; QTextLayout wants them as U+2028.
    QString prepared = text;
    prepared.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(prepared, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    bool more = false;
    int lastStart = 0;
    // One line beyond the limit is created only to learn that text remains. `lastStart` is set
    // after that check, so it still points at the last line kept.
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLineWidth(width);
        if (lines.size() == maxLines) {
            more = true;
            break;
        }
        lastStart = line.textStart();
        lines.append(prepared.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    for (QString &line : lines) {
        line.remove(QChar::LineSeparator);
    }
    if (more) {
        // The last line takes the rest of the text (its line breaks as spaces), cut to the
        // width with an ellipsis.
        QString rest = prepared.mid(lastStart).simplified();
        rest.remove(QChar::LineSeparator);
        const QFontMetricsF metrics(font);
        QString last = metrics.elidedText(rest, Qt::ElideRight, width);
        // With a limit of three, "a\nb\nc\nd" leaves the rest "c d", which fits and comes back
        // without an ellipsis; the line then becomes "c…".
        if (!last.endsWith(QChar(0x2026))) {
            // Only hard line breaks hid the rest: the third line's own text ends in "…".
            last = metrics.elidedText(lines.back().trimmed() + QChar(0x2026), Qt::ElideRight,
                                      width);
        }
        lines.back() = last;
    }
    return lines;
}

QStringList ElidedTextLabel::visibleLines() const
{
    return visibleLines(m_text, font(), width(), m_maxLines);
}

QSize ElidedTextLabel::sizeHint() const
{
    return {200, heightForWidth(200)};
}

QSize ElidedTextLabel::minimumSizeHint() const
{
    return {0, QFontMetrics(font()).lineSpacing()};
}

int ElidedTextLabel::heightForWidth(int width) const
{
    const auto lines = int(visibleLines(m_text, font(), width, m_maxLines).size());
    // Empty text or a width of zero gives no lines but still takes the height of one.
    return std::max(lines, 1) * QFontMetrics(font()).lineSpacing();
}

void ElidedTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    painter.setPen(m_color);
    const QFontMetrics metrics(font());
    // `drawText` places the baseline at y, so the first line starts one ascent down.
    int y = metrics.ascent();
    for (const QString &line : visibleLines()) {
        painter.drawText(QPoint(0, y), line);
        y += metrics.lineSpacing();
    }
}

} // namespace sayvelo
