// Registering the application's top-level widgets.
#include "Tray/QtWindowRegistry.hpp"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace sayvelo {

// Collects top-level widgets by watching the application's events: each Show event of a window
// leads to add, which classifies it with kindOf and stores its id. The id is kept under the
// widget's address until the widget is destroyed. The filter must come off the application before
// this object goes, which the destructor does.
QtWindowRegistry::QtWindowRegistry(QObject *parent) : QObject(parent)
{
    qApp->installEventFilter(this);
}

QtWindowRegistry::~QtWindowRegistry() { qApp->removeEventFilter(this); }

WindowKind QtWindowRegistry::kindOf(const QWidget *window)
{
    // The window type is tested before the focus flags, so a tooltip that shows without activating
    // counts as a popup and not as a panel.
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return WindowKind::Popup;
    case Qt::Tool:
        return WindowKind::Tool;
    default:
        break;
    }
    if (window->testAttribute(Qt::WA_ShowWithoutActivating) ||
        window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus)) {
        return WindowKind::Panel;
    }
    if (window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet) {
        return WindowKind::Dialog;
    }
    return WindowKind::Normal;
}

void QtWindowRegistry::add(QWidget *window)
{
    // A window hidden and shown again sends another Show event; it keeps its first id and place.
    if (m_ids.contains(window)) {
        return;
    }
    // The guarded pointer turns null when the widget is deleted, so a late activation does
    // nothing.
    const auto id = m_registry.add(kindOf(window), [window = QPointer<QWidget>(window)] {
        if (window) {
            window->show();
            window->raise();
            window->activateWindow();
        }
    });
    m_ids.insert(window, id);
    // By now the widget is partly destroyed, so its address serves only as a key.
    connect(window, &QObject::destroyed, this, [this](QObject *gone) {
        m_registry.remove(m_ids.take(gone));
    });
}

bool QtWindowRegistry::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow()) {
            add(widget);
        }
    }
    // Registration only observes; the event continues to its widget.
    return QObject::eventFilter(watched, event);
}

} // namespace sayvelo
