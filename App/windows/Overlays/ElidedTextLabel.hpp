// A plain-text label that shows at most a few lines, the last one ending in an ellipsis.
#pragma once

#include <QStringList>
#include <QWidget>

namespace sayvelo {

/// Wraps its text at word boundaries (anywhere in a word too long for a line) and shows at most
/// `maxLines` lines; when the text needs more, the last shown line ends in "…". The text is
/// shown verbatim, never as rich text. Main thread only; owned by its Qt parent.
class ElidedTextLabel : public QWidget {
    Q_OBJECT
public:
    ElidedTextLabel(int maxLines, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return m_text; }
    void setColor(const QColor &color);

    /// The lines shown for `text` in `font` at `width` pixels.
    static QStringList visibleLines(const QString &text, const QFont &font, int width,
                                    int maxLines);
    /// The lines shown now.
    QStringList visibleLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    int m_maxLines;
    QColor m_color;
};

} // namespace sayvelo
