// The application's own Settings window.
#pragma once

#include <QWidget>

#include <memory>

class QAction;

namespace sayvelo {

class SettingsRootView;
struct SettingsContext;

/// The top-level "Sayvelo Settings" window: the settings root on its Account tab, without a Back
/// row, 820 by 640 when it opens and never smaller than the root allows. Ctrl+W closes it, and
/// closing it deletes it, so the next opening starts on Account again. Main thread only; it
/// deletes itself when closed, and whoever opened it deletes it if it is still open when the
/// application ends.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    /// `services` keeps alive what `context` borrows, for as long as the window lives.
    SettingsWindow(std::shared_ptr<void> services, SettingsContext &context,
                   QWidget *parent = nullptr);
    ~SettingsWindow() override;

    SettingsRootView *root() const { return m_root; }
    /// "Close", on Ctrl+W.
    QAction *closeAction() const { return m_closeAction; }

private:
    std::shared_ptr<void> m_services;
    SettingsRootView *m_root;
    QAction *m_closeAction = nullptr;
};

} // namespace sayvelo
