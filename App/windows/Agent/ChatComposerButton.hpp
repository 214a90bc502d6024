// The composer's round trailing button: Send, or Cancel while a reply streams.
#pragma once

#include <QAbstractButton>

namespace sayvelo {

/// A 34-point circle with a ring: Send shows an arrow (tan fill, or a pale disabled look while
/// sending is blocked), Cancel a small rounded square. Main thread only; owned by its Qt parent.
class ChatComposerButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Send, Cancel };

    explicit ChatComposerButton(Kind kind, QWidget *parent = nullptr);

    /// Send only: blocked draws the pale look and disables the button.
    void setBlocked(bool blocked);
    bool isBlocked() const { return m_blocked; }

    QColor fillColor() const;
    QColor glyphColor() const;
    /// 0.7 while a Send button is blocked, else 1.
    double drawnOpacity() const;

    QSize sizeHint() const override { return {34, 34}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    bool m_blocked = false;
};

} // namespace sayvelo
