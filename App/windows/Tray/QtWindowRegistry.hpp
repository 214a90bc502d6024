// Feeds the application's window registry with every top-level widget as it first shows.
#pragma once

#include <Windows/WindowRegistry.hpp>

#include <QHash>
#include <QObject>

class QWidget;

namespace sayvelo {

/// Watches the application for top-level widgets being shown and registers each once, in that
/// order, with its kind (popups, tool windows and non-activating panels cannot become main);
/// a destroyed widget leaves the registry. Main thread only; one per application, owned by the
/// application object.
class QtWindowRegistry final : public QObject {
    Q_OBJECT
public:
    explicit QtWindowRegistry(QObject *parent = nullptr);
    ~QtWindowRegistry() override;

    WindowRegistry &registry() { return m_registry; }
    /// Registers `window` now if it is not yet (windows that were shown before this object).
    void add(QWidget *window);
    /// What kind of window `window` is.
    static WindowKind kindOf(const QWidget *window);
    /// Shows, raises and activates the first window that can become main; false when none.
    bool bringFirstMainWindowForward() { return m_registry.bringFirstMainWindowForward(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowRegistry m_registry;
    QHash<QObject *, WindowRegistry::WindowId> m_ids;
};

} // namespace sayvelo
