// The segmented control.
#pragma once

#include "DesignSystem/PickerOption.hpp"

#include <QWidget>

namespace sayvelo {

class Transition;

/// Equally wide text segments on a rounded rail; the chosen one sits on a dark capsule with
/// white text. Choosing a segment (click inside its capsule-shaped area, or Left/Right with
/// focus) slides the capsule over under a spring (response 0.26 s, damping 0.82); a change
/// through `setSelection()` moves it at once. Options sharing the chosen tag all show white
/// text; a selection that matches no option shows no capsule. Main thread only; owned by its
/// Qt parent.
class TesmarSegmentedPicker : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY selectionChanged)
public:
    explicit TesmarSegmentedPicker(PickerOptions options, QWidget *parent = nullptr);

    QVariant selection() const { return m_selection; }
    /// Emits `selectionChanged` only when the value changes.
    void setSelection(const QVariant &selection);
    const PickerOptions &options() const { return m_options; }

    /// The area of segment `index`, in widget coordinates.
    QRectF segmentRect(int index) const;
    /// The selection capsule as drawn now; empty when nothing is chosen.
    QRectF selectionCapsuleRect() const;
    /// The text colour of segment `index` as drawn now.
    QColor labelColor(int index) const;
    /// The segment whose capsule contains `pos`, or -1.
    int segmentAt(const QPointF &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectionChanged(const QVariant &selection);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    int selectedIndex() const;
    void choose(int index);

    PickerOptions m_options;
    QVariant m_selection;
    int m_pressed = -1;
    int m_slideFrom = -1;
    int m_slideTo = -1;
    Transition *m_slide = nullptr;
};

} // namespace sayvelo
