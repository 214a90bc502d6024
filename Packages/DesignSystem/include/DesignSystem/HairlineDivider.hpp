// The one-pixel divider line.
#pragma once

#include <QWidget>

namespace sayvelo {

/// A hairline-coloured line one pixel thick that fills the length it is offered.
/// Main thread only; owned by its Qt parent.
class HairlineDivider : public QWidget {
    Q_OBJECT
public:
    enum class Orientation { Horizontal, Vertical };

    explicit HairlineDivider(Orientation orientation = Orientation::Horizontal,
                             QWidget *parent = nullptr);

    Orientation orientation() const { return m_orientation; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Orientation m_orientation;
};

} // namespace sayvelo
