// The first-run wizard's window: the current step above a footer with Back, dots and Next.
#pragma once

#include "Onboarding/OnboardingServices.hpp"

#include <Onboarding/OnboardingCoordinator.hpp>

#include <QWidget>

#include <functional>

class QScrollArea;

namespace sayvelo {

class PillButton;
class StepIndicator;

/// Shows the coordinator's current step, built afresh each time it becomes current and
/// destroyed when left, so every step's effects end with it. Calls `onFinish` once when the
/// wizard reaches its end. Main thread only; owned by the sheet that shows it.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    OnboardingView(OnboardingCoordinator &coordinator, OnboardingServices services,
                   std::function<void()> onFinish, QWidget *parent = nullptr);
    ~OnboardingView() override;

    /// The size the sheet opens at.
    QSize sizeHint() const override;

    QWidget *stepView() const { return m_step; }
    PillButton *backButton() const { return m_back; }
    PillButton *forwardButton() const { return m_forward; }
    StepIndicator *dots() const { return m_dots; }

private:
    void showStep();
    QWidget *makeStep(OnboardingCoordinator::Step step);

    OnboardingCoordinator &m_coordinator;
    OnboardingServices m_services;
    std::function<void()> m_onFinish;
    bool m_finished = false;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_step = nullptr;
    PillButton *m_back = nullptr;
    StepIndicator *m_dots = nullptr;
    PillButton *m_forward = nullptr;
};

} // namespace sayvelo
