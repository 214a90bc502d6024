// An indeterminate progress indicator without a label.
#pragma once

#include <QWidget>

class QTimer;

namespace sayvelo {

/// A small turning arc in the muted ink colour, centred in whatever area it is given; it turns
/// only while shown. Main thread only; owned by its Qt parent.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QTimer *m_timer;
    int m_angle = 0;
};

} // namespace sayvelo
