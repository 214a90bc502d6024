// A plain-text label that keeps to a number of lines and ends a longer text in an ellipsis.
#pragma once

#include <DesignSystem/ColorToken.hpp>

#include <QWidget>

namespace sayvelo {

/// Shows its text verbatim (never as rich text) in one font and colour, wrapped at word
/// boundaries over at most `maxLines` lines (0: as many as it needs); text beyond the last
/// line is cut with a trailing "…". Its height follows its width: a resize that changes the
/// number of lines asks the layout for a new height (plain size hints rather than Qt's
/// height-for-width, which scroll areas do not carry through nested cards). Main thread only;
/// owned by its Qt parent.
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

    /// The height the text needs at `width`.
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QStringList linesFor(int width) const;
    int naturalWidth() const;

    QString m_text;
    QColor m_color;
    int m_maxLines;
};

} // namespace sayvelo
