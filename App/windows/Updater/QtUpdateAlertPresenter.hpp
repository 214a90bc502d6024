// The updater's dialogs as message boxes, and the verified file shown in the file manager.
#pragma once

#include <Updater/UpdateAlerts.hpp>

#include <QPointer>

#include <vector>

class QMessageBox;

namespace sayvelo {

/// Shows each alert as a non-blocking message box over the active window (texts as plain
/// text), and opens a file's folder through the desktop's file manager. Main thread only; owned
/// by the updater.
class QtUpdateAlertPresenter final : public UpdateAlertPresenter {
public:
    QtUpdateAlertPresenter() = default;
    ~QtUpdateAlertPresenter() override;

    void present(const UpdateAlert &alert, Choice onChoice) override;
    void dismiss(UpdateAlert::Kind kind) override;
    void revealFile(const std::filesystem::path &file) override;

    /// The boxes still open, for tests.
    std::vector<QMessageBox *> openBoxesForTesting() const;

private:
    struct Shown {
        UpdateAlert::Kind kind;
        QPointer<QMessageBox> box;
    };
    std::vector<Shown> m_shown;
};

} // namespace sayvelo
