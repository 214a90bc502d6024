// An invisible helper that clears the background of the window hosting it.
#pragma once

#include <QWidget>

namespace sayvelo {

/// On the first event-loop turn after it is made, tells the window it sits in to paint no
/// background of its own, so the window shows only what its content draws. If it is not inside
/// a window by then it does nothing and does not try again. Main thread only; owned by its Qt
/// parent.
class WindowConfigurator : public QWidget {
    Q_OBJECT
public:
    explicit WindowConfigurator(QWidget *parent = nullptr);
};

} // namespace sayvelo
