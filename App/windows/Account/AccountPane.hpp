// The Account pane: not-configured notice, the signed-in profile and sync, or the sign-in form.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Account/AccountPaneModel.hpp>

class QBoxLayout;
class QLabel;

namespace sayvelo {

class AccountAvatar;
class PillButton;
class TesmarField;

/// Shows one of the three bodies the model chooses, and follows the sync status while shown.
/// Main thread only; owned by the settings window or the main window's takeover.
class AccountPane : public SettingsPane {
    Q_OBJECT
public:
    AccountPane(AccountPaneSources sources, MainQueue &mainQueue, ThreadPool &pool,
                QWidget *parent = nullptr);
    ~AccountPane() override;

    AccountPaneModel &model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeNotConfigured();
    QWidget *makeSignedIn();
    QWidget *makeSignIn();
    void showState();

    AccountPaneModel m_model;
    AccountPaneModel::ObserverId m_observer = 0;
    QWidget *m_notConfigured = nullptr;
    QWidget *m_signedIn = nullptr;
    QWidget *m_signIn = nullptr;
    AccountAvatar *m_avatar = nullptr;
    QLabel *m_email = nullptr;
    QBoxLayout *m_badgeBox = nullptr;
    PillButton *m_signOut = nullptr;
    QLabel *m_sessionError = nullptr;
    TesmarField *m_emailField = nullptr;
    TesmarField *m_passwordField = nullptr;
    PillButton *m_google = nullptr;
    PillButton *m_signInButton = nullptr;
    QLabel *m_formError = nullptr;
};

} // namespace sayvelo
