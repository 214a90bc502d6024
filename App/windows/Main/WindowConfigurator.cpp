// Clearing the hosting window's own background.
#include "Main/WindowConfigurator.hpp"

#include <QPointer>

namespace sayvelo {

WindowConfigurator::WindowConfigurator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("windowConfigurator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(0, 0);
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<WindowConfigurator>(this)] {
            if (!self) {
                return;
            }
            QWidget *host = self->window();
            if (host == self) {
                return;
            }
            // A translucent top-level needs a compositor on X11 and shows black without one, so
            // the window keeps its opaque surface and only stops filling it: the shell's paper
            // covers every pixel.
            host->setAttribute(Qt::WA_NoSystemBackground);
            host->setAutoFillBackground(false);
        },
        Qt::QueuedConnection);
}

} // namespace sayvelo
