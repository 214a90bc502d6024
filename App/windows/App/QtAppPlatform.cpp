// Alerts as message boxes over the main window.
#include "App/QtAppPlatform.hpp"

#include "Updater/QtUpdateAlertPresenter.hpp"

#include <TextInjectionKitQt/QtClipboardPasteboard.hpp>

#include <QMessageBox>
#include <QWidget>

namespace sayvelo {

QtAppPlatform::QtAppPlatform(std::function<void()> activate) : m_activate(std::move(activate)) {}

std::unique_ptr<Pasteboard> QtAppPlatform::makePasteboard()
{
    return std::make_unique<QtClipboardPasteboard>();
}

std::unique_ptr<UpdateAlertPresenter> QtAppPlatform::makeUpdateAlertPresenter()
{
    return std::make_unique<QtUpdateAlertPresenter>();
}

void QtAppPlatform::presentAlert(const AppAlert &alert)
{
    if (m_mainWindow) {
        show(alert);
    } else {
        m_pending.push_back(alert);
    }
}

void QtAppPlatform::activateApplication()
{
    if (m_activate) {
        m_activate();
    }
}

void QtAppPlatform::mainWindowShown(QWidget *window)
{
    if (m_mainWindow) {
        return;
    }
    m_mainWindow = window;
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (const auto &alert : pending) {
        show(alert);
    }
}

void QtAppPlatform::show(const AppAlert &alert)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(alert.title),
                                QString::fromStdString(alert.message), QMessageBox::Ok,
                                m_mainWindow);
    box->setObjectName("appAlert");
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
    m_shown.emplace_back(box);
}

} // namespace sayvelo
