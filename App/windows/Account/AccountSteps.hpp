// The wizard's account steps: sign-in, e-mail verification and the signed-in confirmation.
#pragma once

#include <Account/AuthStepModel.hpp>
#include <Account/VerifyEmailStepModel.hpp>

#include <QWidget>

#include <functional>

class QLabel;
class QStackedLayout;

namespace sayvelo {

class BusyIndicator;
class PillButton;
class TesmarField;

/// A check mark in a soft accent circle, "Signed in", the address (shortened in the middle when
/// too long) and "Next". Main thread only; owned by its Qt parent.
class SignedInConfirmation : public QWidget {
    Q_OBJECT
public:
    SignedInConfirmation(std::function<void()> onContinue, QWidget *parent = nullptr);
    void setEmail(const QString &email);
    QString email() const { return m_fullEmail; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showEmail();

    QString m_fullEmail;
    QLabel *m_email = nullptr;
};

/// The sign-in form (Google, e-mail and password, sign-in or sign-up, "Skip for now") or, while
/// a session with an address exists, the signed-in confirmation. Main thread only; owned by the
/// wizard's view.
class AuthStep : public QWidget {
    Q_OBJECT
public:
    AuthStep(OnboardingAccount &account, OnboardingCoordinator &coordinator, MainQueue &mainQueue,
             QWidget *parent = nullptr);
    ~AuthStep() override;

    AuthStepModel &model() { return m_model; }

private:
    void showState();

    AuthStepModel m_model;
    AuthStepModel::ObserverId m_observer = 0;
    QStackedLayout *m_faces = nullptr;
    QWidget *m_form = nullptr;
    SignedInConfirmation *m_confirmation = nullptr;
    BusyIndicator *m_busy = nullptr;
    PillButton *m_google = nullptr;
    TesmarField *m_email = nullptr;
    TesmarField *m_password = nullptr;
    PillButton *m_submit = nullptr;
    PillButton *m_modeLink = nullptr;
    QWidget *m_errorBlock = nullptr;
    QLabel *m_error = nullptr;
    PillButton *m_errorAction = nullptr;
};

/// "Check your email" with the address, and the button that looks for the confirmed session; the
/// signed-in confirmation once a session exists. Main thread only; owned by the wizard's view.
class VerifyEmailStep : public QWidget {
    Q_OBJECT
public:
    VerifyEmailStep(AuthState &authState, OnboardingCoordinator &coordinator, std::string email,
                    QWidget *parent = nullptr);
    ~VerifyEmailStep() override;

    VerifyEmailStepModel &model() { return m_model; }

private:
    void showState();

    VerifyEmailStepModel m_model;
    VerifyEmailStepModel::ObserverId m_observer = 0;
    QStackedLayout *m_faces = nullptr;
    SignedInConfirmation *m_confirmation = nullptr;
    PillButton *m_check = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace sayvelo
