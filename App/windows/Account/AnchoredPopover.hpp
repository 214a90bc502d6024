// A small floating panel inside a window, beside the control that opened it.
#pragma once

#include <QPointer>
#include <QWidget>

namespace sayvelo {

/// Where the panel sits against its anchor: above it (arrow on the bottom edge) or to its right
/// (arrow on the trailing edge).
enum class PopoverEdge { Above, Trailing };

/// Holds one content widget over the anchor's window, kept inside it. A press anywhere else in
/// that window, or Escape, closes it (other windows, such as an alert it opened, leave it
/// alone); closing deletes it and emits `closed`. Main thread only; owned by the anchor's
/// window.
class AnchoredPopover : public QWidget {
    Q_OBJECT
public:
    AnchoredPopover(QWidget *content, QWidget *anchor, PopoverEdge edge);
    ~AnchoredPopover() override;

    QWidget *content() const { return m_content; }
    /// Places the panel against the anchor again (after the content changed size).
    void reposition();
    /// Closes and deletes the panel.
    void dismiss();

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
    QPointer<QWidget> m_anchor;
    PopoverEdge m_edge;
    bool m_closing = false;
};

} // namespace sayvelo
