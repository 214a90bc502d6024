// The Settings window around the settings root.
#include "Settings/SettingsWindow.hpp"

#include "Settings/SettingsPanes.hpp"
#include "Settings/SettingsRootView.hpp"

#include <Settings/SettingsWindowModel.hpp>

#include <QAction>
#include <QVBoxLayout>

namespace sayvelo {

SettingsWindow::SettingsWindow(std::shared_ptr<void> services, SettingsContext &context,
                               QWidget *parent)
    : QWidget(parent, Qt::Window), m_services(std::move(services)),
      m_root(new SettingsRootView(
          context, settingsPanes(),
          SettingsWindowModel::forEntry(SettingsEntry::SettingsWindow, nullptr), this))
{
    setObjectName(QStringLiteral("sayvelo-settings"));
    setWindowTitle(QStringLiteral("Sayvelo Settings"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_root);
    resize(m_root->sizeHint());

    // Ctrl+W closes it, as it closes the desktop's other windows.
    m_closeAction = new QAction(QStringLiteral("Close"), this);
    m_closeAction->setObjectName(QStringLiteral("closeAction"));
    m_closeAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    m_closeAction->setShortcutContext(Qt::WindowShortcut);
    connect(m_closeAction, &QAction::triggered, this, &QWidget::close);
    addAction(m_closeAction);
}

SettingsWindow::~SettingsWindow()
{
    // The panes borrow the services: they go while the services still stand.
    delete m_root;
}

} // namespace sayvelo
