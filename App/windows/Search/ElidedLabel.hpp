// A plain-text label that keeps to a number of lines and ends a longer text in an ellipsis.
#pragma once

#include <DesignSystem/ColorToken.hpp>

#include <QWidget>

namespace sayvelo {

/// Shows its text verbatim (never as rich text) in one font and colour, wrapped at word
/// boundaries over at most `maxLines` lines (0: as many as it needs); text beyond the last
/// line is cut with a trailing "…". Its height follows its width. Main thread only; owned by
/// its Qt parent.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, const QFont &font, const ColorToken &color, int maxLines,
                QWidget *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    void setColor(const ColorToken &color);
    /// The text as drawn at the current width, one entry per line.
    QStringList visibleLines() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList linesFor(int width) const;

    QString m_text;
    QColor m_color;
    int m_maxLines;
};

} // namespace sayvelo
