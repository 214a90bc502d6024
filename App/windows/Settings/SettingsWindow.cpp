// The Settings window around the settings root.
#include "Settings/SettingsWindow.hpp"

#include "Settings/SettingsPanes.hpp"
#include "Settings/SettingsRootView.hpp"

#include <Settings/SettingsWindowModel.hpp>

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
}

SettingsWindow::~SettingsWindow()
{
    // The panes borrow the services: they go while the services still stand.
    delete m_root;
}

} // namespace sayvelo
