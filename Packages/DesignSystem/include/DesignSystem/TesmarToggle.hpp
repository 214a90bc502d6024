// The on/off switch.
#pragma once

#include <QAbstractButton>

namespace sayvelo {

class Transition;

/// A 40 by 22 capsule track with an 18-pixel white knob, 2 pixels from the leading end when
/// off and from the trailing end when on. A click (or Space) inverts the value and the knob
/// springs across (response 0.28 s, damping 0.78) while the colours cross-fade; a change made
/// through `setOn()` moves it at once. Only the capsule takes clicks. Assistive technologies
/// see a check box named by `accessibilityLabel` with the value "on" or "off".
/// Main thread only; owned by its Qt parent.
class TesmarToggle : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn WRITE setOn NOTIFY isOnChanged)
public:
    explicit TesmarToggle(const QString &accessibilityLabel = {}, QWidget *parent = nullptr);

    bool isOn() const { return isChecked(); }
    /// Sets the value without animation; emits `isOnChanged` only when it changes.
    void setOn(bool on) { setChecked(on); }

    static constexpr int kWidth = 40;
    static constexpr int kHeight = 22;
    static constexpr int kKnobInset = 2;
    static constexpr int kKnobDiameter = kHeight - 2 * kKnobInset;

    /// The knob's rectangle as drawn now.
    QRectF knobRect() const;
    /// The track's fill and border colours as drawn now.
    QColor trackColor() const;
    QColor trackBorderColor() const;

    QSize sizeHint() const override { return QSize(kWidth, kHeight); }

Q_SIGNALS:
    void isOnChanged(bool isOn);

protected:
    bool hitButton(const QPoint &pos) const override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent *event) override;

private:
    void onToggled(bool on);

    Transition *m_position = nullptr;
    bool m_springNext = false;
};

} // namespace sayvelo
