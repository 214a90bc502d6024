// Message boxes opened without a nested event loop; the choice comes back through a signal.
#include "Updater/QtUpdateAlertPresenter.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <memory>

namespace sayvelo {

// Shows updater alerts as window-modal message boxes that return at once, and reports the button
// picked by its index in the alert. `present()` builds a box, wires its `finished` signal to the
// caller's choice and records it in `m_shown`; `dismiss()` closes boxes of one kind from that
// list. Both `dismiss()` and the destructor disconnect a box first, so taking it down from code
// reports no choice. Boxes delete themselves on close, so the list holds guarded pointers that
// turn null.
QtUpdateAlertPresenter::~QtUpdateAlertPresenter()
{
    for (auto &shown : m_shown) {
        if (shown.box) {
            shown.box->disconnect();
            shown.box->deleteLater();
        }
    }
}

void QtUpdateAlertPresenter::present(const UpdateAlert &alert, Choice onChoice)
{
    auto icon =
        alert.kind == UpdateAlert::Kind::Failed ? QMessageBox::Warning : QMessageBox::Information;
    auto *box = new QMessageBox(icon, QString::fromStdString(alert.title),
                                QString::fromStdString(alert.title), QMessageBox::NoButton,
                                QApplication::activeWindow());
    box->setObjectName("updateAlert");
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(QString::fromStdString(alert.message));
    // The title reads as a heading and the explanation gets room to breathe instead of wrapping
    // every few words.
    if (auto *title = box->findChild<QLabel *>("qt_msgbox_label")) {
        QFont font = title->font();
        font.setBold(true);
        title->setFont(font);
    }
    // Qt creates this label only once an informative text is set, so the lookup has to follow that
    // call. Both lookups go by Qt's internal object names and are skipped when nothing matches.
    if (auto *details = box->findChild<QLabel *>("qt_msgbox_informativelabel")) {
        details->setMinimumWidth(340);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    std::vector<QAbstractButton *> buttons;
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
        auto *button = box->addButton(QString::fromStdString(alert.buttons[i]), role);
        button->setObjectName(QString("updateAlertButton%1").arg(i));
        buttons.push_back(button);
    }
    // The first button answers Enter and the last answers Escape or the window's close button.
    // With a single button both roles fall to it.
    if (!buttons.empty()) {
        box->setDefaultButton(static_cast<QPushButton *>(buttons.front()));
        box->setEscapeButton(buttons.back());
    }
    // Shared, so that the handler, whose own captures are const, can still empty the callback it
    // holds.
    auto choice = std::make_shared<Choice>(std::move(onChoice));
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, choice](int) {
        // Starts from the last button, so a box closed without a recognised click counts as the
        // escape choice: with two buttons that is index 1. Without buttons the result is 0.
        std::size_t picked = buttons.empty() ? 0 : buttons.size() - 1;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            if (box->clickedButton() == buttons[i]) {
                picked = i;
            }
        }
        // The callback is moved out before it runs, so it is called at most once and lives on in a
        // local while it executes.
        if (*choice) {
            auto call = std::move(*choice);
            *choice = nullptr;
            call(picked);
        }
    });
    m_shown.push_back({alert.kind, box});
    box->open();
}

void QtUpdateAlertPresenter::dismiss(UpdateAlert::Kind kind)
{
    for (auto &shown : m_shown) {
        if (shown.kind == kind && shown.box) {
            shown.box->disconnect();
            shown.box->close();
        }
    }
    // Deletion on close is deferred, so a box closed just now still has a live pointer; being
    // hidden marks it as finished. Boxes of other kinds that the user has already closed are
    // dropped here too.
    std::erase_if(m_shown, [](const Shown &shown) { return !shown.box || shown.box->isHidden(); });
}

void QtUpdateAlertPresenter::revealFile(const std::filesystem::path &file)
{
    // The folder, never the file itself: opening a file could run it.
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

std::vector<QMessageBox *> QtUpdateAlertPresenter::openBoxesForTesting() const
{
    std::vector<QMessageBox *> boxes;
    for (const auto &shown : m_shown) {
        if (shown.box && shown.box->isVisible()) {
            boxes.push_back(shown.box);
        }
    }
    return boxes;
}

} // namespace sayvelo
