// The preview card's content: a "Pasted" header with a close button, the text and "Copy".
#pragma once

#include <QWidget>

#include <functional>

namespace sayvelo {

class ElidedTextLabel;

/// Lays out the card: the header row, the pasted text (shown verbatim, at most 3 lines) and the
/// "Copy" button, 12 from every edge and 8 apart, on a rounded paper background with a
/// hairline border. Main thread only; owned by its Qt parent (the preview's panel).
class TranscriptionPreviewView : public QWidget {
    Q_OBJECT
public:
    TranscriptionPreviewView(std::function<void()> onCopy, std::function<void()> onDismiss,
                             QWidget *parent = nullptr);

    void setText(const QString &text);
    /// The height the card needs at `width` to show the whole header, its lines and the button.
    int preferredHeight(int width) const;
    /// The card's outline when it fills `bounds`.
    static QPainterPath cardShape(const QRectF &bounds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int textHeight(int width) const;

    QWidget *m_title;
    QWidget *m_close;
    ElidedTextLabel *m_text;
    QWidget *m_copy;
};

} // namespace sayvelo
