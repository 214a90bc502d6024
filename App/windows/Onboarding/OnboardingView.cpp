// The wizard's frame: the step in a scroll area, a divider and the footer.
#include "Onboarding/OnboardingView.hpp"

#include "Account/AccountSteps.hpp"
#include "Onboarding/OnboardingSteps.hpp"

#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/StepIndicator.hpp>

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sayvelo {
namespace {

using Step = OnboardingCoordinator::Step;

// Filling takes both steps: the palette only names the Window colour, and without
// autoFillBackground a plain child widget would leave its parent showing through.
void fill(QWidget *widget, const ColorToken &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color.color());
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

} // namespace

// Builds the frame once: scroll area, divider, then footer. Later step changes replace only the
// widget inside the scroll area. The coordinator is held by reference and is used again in the
// destructor, so it has to outlive this view.
OnboardingView::OnboardingView(OnboardingCoordinator &coordinator, OnboardingServices services,
                               std::function<void()> onFinish, QWidget *parent)
    : QWidget(parent), m_coordinator(coordinator), m_services(std::move(services)),
      m_onFinish(std::move(onFinish))
{
    setObjectName(QStringLiteral("onboarding"));
    setMinimumSize(640, 520);
    fill(this, SayveloColor::paper);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fill(m_scroll->viewport(), SayveloColor::paper);
    column->addWidget(m_scroll, 1);
    column->addWidget(new HairlineDivider);

    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    fill(footer, SayveloColor::paperElevated);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 12, 24, 12);
    row->setSpacing(12);
    m_back = new PillButton(QStringLiteral("Back"), PillButton::Style::Ghost, PillButton::Size::Small);
    m_back->setObjectName(QStringLiteral("back"));
    row->addWidget(m_back);
    const int count = static_cast<int>(m_coordinator.flow().steps().size());
    // One dot fewer than the flow has steps: a flow of six steps gets five dots, and showStep()
    // clamps the index to match.
    m_dots = new StepIndicator(count - 1, 0);
    row->addWidget(m_dots, 1, Qt::AlignCenter);
    m_forward = new PillButton(QStringLiteral("Next"), PillButton::Style::Primary, PillButton::Size::Medium);
    m_forward->setObjectName(QStringLiteral("forward"));
    // The Return key presses the forward button.
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    connect(returnKey, &QShortcut::activated, this, [this] {
        // showStep() decides this visibility, so the key follows whichever step is current.
        if (m_forward->isVisible()) {
            m_forward->click();
            return;
        }
        // A step without the forward button (the account steps) names its own default action.
        for (auto *button : m_step ? m_step->findChildren<QAbstractButton *>()
                                   : QList<QAbstractButton *>()) {
            if (button->property("defaultAction").toBool() && button->isVisible() &&
                button->isEnabled()) {
                button->click();
                // Stops at the first match. The click may move the wizard on and delete the step,
                // which would leave the remaining pointers in the list dangling.
                return;
            }
        }
    });
    row->addWidget(m_forward);
    column->addWidget(footer);

    // The footer buttons only move the coordinator. The view itself changes in showStep(), through
    // the callback registered below.
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_coordinator.back(); });
    connect(m_forward, &QAbstractButton::clicked, this, [this] { m_coordinator.advance(); });
    m_coordinator.setOnChanged([this] { showStep(); });
    // Shows the starting step by hand. It has to come last, because showStep() uses the scroll
    // area, both buttons and the dots without checking them for null.
    showStep();
}

// The callback captures this view, so it is cleared before the view goes away; a later change
// would otherwise call into a destroyed object.
OnboardingView::~OnboardingView() { m_coordinator.setOnChanged(nullptr); }

QSize OnboardingView::sizeHint() const
{
    // Tall enough to show the hotkey step's try-it field and diagnostics without scrolling,
    // and still inside the main window at its default size.
    return {680, 700};
}

void OnboardingView::showStep()
{
    const auto &flow = m_coordinator.flow();
    const Step step = flow.current();
    if (step == Step::Done) {
        if (!m_finished) {
            // Set before the callback runs, so that another change arriving at the end, even from
            // inside onFinish, cannot call it twice.
            m_finished = true;
            // The step goes first, so its effects end before the sheet closes.
            delete m_scroll->takeWidget();
            // The step was a child of the deleted holder. Clearing the pointer keeps stepView()
            // and the Return shortcut away from freed memory.
            m_step = nullptr;
            if (m_onFinish) {
                m_onFinish();
            }
        }
        return;
    }
    const int count = static_cast<int>(flow.steps().size());
    const int index = static_cast<int>(flow.currentIndex());
    m_back->setVisible(index != 0);
    // With six steps the dots run from 0 to 4, so index 3 lights dot 3, while 4 and 5 both light
    // dot 4.
    m_dots->setCurrentStep(std::min(count - 2, index));
    const bool accountStep = step == Step::Auth || step == Step::VerifyEmail;
    // The account steps receive the coordinator and move the wizard themselves, so the shared
    // button is hidden for them.
    m_forward->setVisible(!accountStep);
    m_forward->setTitle(step == Step::TestDrive ? QStringLiteral("Finish") : QStringLiteral("Next"));

    // The step left ends (and undoes what it set up) before the next one begins.
    delete m_scroll->takeWidget();
    // takeWidget() above handed the old holder to the caller, hence the delete; on the first call
    // it returns null and the delete does nothing.
    auto *holder = new QWidget;
    fill(holder, SayveloColor::paper);
    auto *padding = new QVBoxLayout(holder);
    padding->setContentsMargins(24, 24, 24, 12);
    m_step = makeStep(step);
    if (m_step) {
        padding->addWidget(m_step);
    } else {
        padding->addStretch(1);
    }
    // The scroll area takes ownership of the holder. Its layout must be in place before this call,
    // as Qt does not show a layout added afterwards.
    m_scroll->setWidget(holder);
}

// Returns the step without a parent; showStep() gives it one by adding it to the holder's layout.
// A null result is allowed and leaves an empty page.
QWidget *OnboardingView::makeStep(Step step)
{
    switch (step) {
    case Step::Welcome:
        return new WelcomeStep;
    case Step::Permissions:
        return new PermissionsStep(m_services.permissions);
    case Step::Speech:
        // The speech step gets its own way to advance, separate from the footer button.
        return new SpeechStep(m_services, [this] { m_coordinator.advance(); });
    case Step::Hotkey:
        return new HotkeyStep(m_services);
    case Step::TestDrive:
        return new TestDriveStep(m_services);
    case Step::Auth:
        if (m_services.account) {
            return new AuthStep(*m_services.account, m_coordinator, m_services.mainQueue);
        }
        return nullptr;
    case Step::VerifyEmail:
        if (m_services.account) {
            return new VerifyEmailStep(m_services.account->authState, m_coordinator,
                                       m_services.account->verificationEmail);
        }
        return nullptr;
    case Step::Done:
        return nullptr;
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new step is not handled here.
    return nullptr;
}

} // namespace sayvelo
