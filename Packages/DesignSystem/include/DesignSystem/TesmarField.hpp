// The single-line text field in the design's look.
#pragma once

#include <QLineEdit>

namespace sayvelo {

class Transition;

/// A text field (plain or masked) on a softly filled box with 6-pixel corners and a 1-pixel
/// hairline border. While it holds keyboard focus the border turns into a 1.5-pixel accent line
/// with a faint 3-pixel accent ring around it; the change fades over 0.15 s. Text starts 12
/// pixels inside the box, which reaches 8 pixels above and below the text line. The font and
/// text colour stay the caller's. The ring lies inside the widget, so clicks on it reach the
/// field. Main thread only; owned by its Qt parent.
class TesmarField : public QLineEdit {
    Q_OBJECT
public:
    enum class Kind { Plain, Secure };

    explicit TesmarField(Kind kind = Kind::Plain, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    /// The box behind the text (the widget minus the room for the ring).
    QRectF boxRect() const;
    /// The border as drawn now.
    QColor borderColor() const;
    double borderWidth() const;
    /// The ring's opacity as drawn now: 0 unfocused, 1 focused.
    double ringOpacity() const;

    /// Room kept around the box for the focus ring.
    static constexpr int kRingRoom = 3;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int boxedHeight() const;

    Kind m_kind;
    Transition *m_focus = nullptr;
};

} // namespace sayvelo
