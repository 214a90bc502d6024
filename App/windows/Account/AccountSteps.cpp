// Laying out the wizard's account steps.
#include "Account/AccountSteps.hpp"

#include "Account/FilledLine.hpp"
#include "Main/BusyIndicator.hpp"

#include <Settings/SettingsPane.hpp>
#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <DesignSystem/TesmarField.hpp>
#include <LocalizationKit/L10n.hpp>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds two wizard steps, sign-in and e-mail verification, each a stack of two faces: its own
// form and a shared kind of signed-in confirmation. Edits and clicks go to the step's model, which
// holds the state; the model's observer then runs showState(), which writes that state back into
// the widgets and picks the face. Each constructor creates its widgets first, then registers the
// observer and calls showState() once for the starting state. Each destructor removes the observer
// again.
QString qt(const std::string &text)
{
    return QString::fromStdString(text);
}

QLabel *label(const QString &text, const QFont &font, const ColorToken &color, bool wrap = false)
{
    return SettingsPane::label(text, font, color, wrap);
}

QFont serifTitle()
{
    return systemFont(20, QFont::DemiBold, FontDesign::Serif);
}

// A 72-pixel soft accent circle with the check mark.
class CheckBadge : public QWidget {
public:
    CheckBadge() { setFixedSize(72, 72); }

protected:
    // Draws the circle over the whole widget and the 28-pixel mark at (72 - 28) / 2 = 22 from the
    // left and top, which leaves 22 on the other sides too.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SayveloColor::accent.withOpacity(0.12).color());
        painter.drawEllipse(rect());
        // The pixmap is made for the screen's pixel ratio, so the mark stays sharp on scaled
        // displays.
        const QPixmap check = SymbolIcon::pixmap(QStringLiteral("checkmark"), 28,
                                                 SayveloColor::accent.color(), devicePixelRatioF());
        painter.drawPixmap(QPoint((72 - 28) / 2, (72 - 28) / 2), check);
    }
};

// A wrapping label of a fixed width, tall enough for all its lines: centred layouts otherwise
// give it the height of its unwrapped text and cut the rest.
void fitWrapped(QLabel *label, int width)
{
    // The height is worked out for the label's present text, so this must be called again whenever
    // the text changes.
    label->setFixedWidth(width);
    label->setMinimumHeight(label->heightForWidth(width));
}

// AuthStep hands this to its model, so a link the model opens goes to the desktop's handler for
// that URL.
void openURL(const std::string &url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

} // namespace

// `onContinue` is copied into the click handler and called without a check, so it must not be
// empty. The address stays blank until setEmail() is called.
SignedInConfirmation::SignedInConfirmation(std::function<void()> onContinue, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("signedInConfirmation"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    // This stretch and the equal one at the end keep the block centred vertically.
    column->addStretch(1);
    column->addWidget(new CheckBadge, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto *title = label(qt(shellText("Signed in")), serifTitle(), SayveloColor::ink);
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    m_email = label(QString(), systemFont(13), SayveloColor::muted);
    m_email->setObjectName(QStringLiteral("confirmedEmail"));
    m_email->setAlignment(Qt::AlignCenter);
    // Without an explicit minimum the label would ask for the width of its whole text, and a long
    // address could hold the step wider than its window. With 1 it can shrink, and showEmail()
    // shortens the text to fit.
    m_email->setMinimumWidth(1);
    texts->addWidget(m_email);
    column->addLayout(texts);
    auto *next = new PillButton(qt(L10n::Common::next()), PillButton::Style::Primary,
                                PillButton::Size::Medium);
    next->setObjectName(QStringLiteral("confirmationNext"));
    next->setMinimumWidth(160);
    next->setMaximumWidth(220);
    next->setProperty("defaultAction", true);
    connect(next, &QAbstractButton::clicked, this, [onContinue] { onContinue(); });
    column->addWidget(next, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// The full address is kept apart from the label's text, so a later widening can bring back
// characters that an earlier shortening dropped.
void SignedInConfirmation::setEmail(const QString &email)
{
    m_fullEmail = email;
    showEmail();
}

// The room for the address depends on the widget's width, so it is shortened afresh at each
// resize.
void SignedInConfirmation::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    showEmail();
}

// Allows the text the widget's width less 16 pixels, but at least 40: a width of 400 gives 384,
// and a width of 30 still gives 40. Cutting in the middle keeps the start of the name and the end
// of the domain readable, and the tooltip has the whole address.
void SignedInConfirmation::showEmail()
{
    m_email->setText(m_email->fontMetrics().elidedText(m_fullEmail, Qt::ElideMiddle,
                                                       std::max(40, width() - 16)));
    m_email->setToolTip(m_fullEmail);
}

// The model is built before the widgets and gets openURL for its links. Titles that depend on the
// mode, or on an error, start empty here and are set by the showState() call at the end.
AuthStep::AuthStep(OnboardingAccount &account, OnboardingCoordinator &coordinator,
                   MainQueue &mainQueue, QWidget *parent)
    : QWidget(parent), m_model(account, coordinator, mainQueue, &openURL)
{
    setObjectName(QStringLiteral("authStep"));
    // Shows one face at a time. Both are built once and kept, so changing faces loses no widget
    // state.
    m_faces = new QStackedLayout(this);

    m_form = new QWidget;
    auto *column = new QVBoxLayout(m_form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);
    m_busy = new BusyIndicator;
    m_busy->setFixedSize(18, 18);
    column->addWidget(m_busy, 0, Qt::AlignHCenter);
    column->addStretch(1);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *title = label(qt(L10n::Auth::title()), serifTitle(), SayveloColor::ink, true);
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title);
    auto *subtitle = label(qt(L10n::Auth::subtitle()), systemFont(13), SayveloColor::muted, true);
    subtitle->setAlignment(Qt::AlignCenter);
    // The subtitle never changes after this, so one fitting is enough; the error text is fitted
    // again in showState().
    fitWrapped(subtitle, 440);
    header->addWidget(subtitle, 0, Qt::AlignHCenter);
    column->addLayout(header);

    auto *card = new SayveloCard(16);
    card->setObjectName(QStringLiteral("authCard"));
    // The shadow margins are added on top, so the card's body is 380 wide, the same as the error
    // block below it.
    card->setFixedWidth(380 + card->shadowMargins().left() + card->shadowMargins().right());
    auto *inner = new QWidget;
    auto *stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_google = new PillButton(qt(L10n::Auth::continueWithGoogle()), PillButton::Style::Secondary,
                              PillButton::Size::Medium);
    m_google->setObjectName(QStringLiteral("google"));
    m_google->setSymbol(QStringLiteral("g.circle"));
    m_google->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(m_google);
    auto *divider = new QHBoxLayout;
    divider->setSpacing(8);
    // The two lines have equal stretch, so they share the free width and the word between them
    // stays centred.
    divider->addWidget(filledLine(SayveloColor::hairline), 1, Qt::AlignVCenter);
    divider->addWidget(label(qt(shellText("or")), systemFont(11), SayveloColor::mutedSoft));
    divider->addWidget(filledLine(SayveloColor::hairline), 1, Qt::AlignVCenter);
    stack->addLayout(divider);
    m_email = new TesmarField;
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setFont(systemFont(13));
    m_email->setPlaceholderText(qt(L10n::Auth::emailPlaceholder()));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                 Qt::ImhNoPredictiveText);
    stack->addWidget(m_email);
    m_password = new TesmarField(TesmarField::Kind::Secure);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setFont(systemFont(13));
    m_password->setPlaceholderText(qt(L10n::Auth::passwordPlaceholder()));
    stack->addWidget(m_password);
    // The title is empty because it depends on the mode; showState() sets it to sign in or sign
    // up.
    m_submit = new PillButton(QString(), PillButton::Style::Primary, PillButton::Size::Medium);
    m_submit->setObjectName(QStringLiteral("submit"));
    m_submit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_submit->setProperty("defaultAction", true);
    stack->addWidget(m_submit);
    card->setContent(inner);
    column->addWidget(card, 0, Qt::AlignHCenter);

    auto *links = new QHBoxLayout;
    links->setSpacing(8);
    links->addStretch(1);
    m_modeLink = new PillButton(QString(), PillButton::Style::Ghost, PillButton::Size::Small);
    m_modeLink->setObjectName(QStringLiteral("modeLink"));
    links->addWidget(m_modeLink);
    auto *skip = new PillButton(qt(L10n::Auth::skipForNow()), PillButton::Style::Ghost,
                                PillButton::Size::Small);
    skip->setObjectName(QStringLiteral("skip"));
    links->addWidget(skip);
    links->addStretch(1);
    column->addLayout(links);

    // Holds the message and its action button together, so hiding this one widget removes both
    // along with their spacing.
    m_errorBlock = new QWidget;
    m_errorBlock->setFixedWidth(380);
    auto *errorColumn = new QVBoxLayout(m_errorBlock);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->setSpacing(4);
    m_error = label(QString(), systemFont(11), SayveloColor::recording, true);
    m_error->setObjectName(QStringLiteral("authError"));
    m_error->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(m_error);
    m_errorAction = new PillButton(QString(), PillButton::Style::Ghost, PillButton::Size::Small);
    m_errorAction->setObjectName(QStringLiteral("errorAction"));
    errorColumn->addWidget(m_errorAction, 0, Qt::AlignHCenter);
    column->addWidget(m_errorBlock, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_faces->addWidget(m_form);

    // "Next" on the confirmation and "Skip for now" on the form make the same model call,
    // continueToPermissions().
    m_confirmation = new SignedInConfirmation([this] { m_model.continueToPermissions(); });
    m_faces->addWidget(m_confirmation);

    // textEdited reports only the user's edits, not setText(). When showState() writes a field,
    // the change therefore does not come back to the model as a new edit.
    connect(m_email, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setEmail(text.toStdString()); });
    connect(m_password, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setPassword(text.toStdString()); });
    // Return in either field makes the same model call as a click on the submit button.
    connect(m_email, &QLineEdit::returnPressed, this, [this] { m_model.submitEmailFlow(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { m_model.submitEmailFlow(); });
    connect(m_submit, &QAbstractButton::clicked, this, [this] { m_model.submitEmailFlow(); });
    connect(m_google, &QAbstractButton::clicked, this, [this] { m_model.submitGoogle(); });
    connect(m_modeLink, &QAbstractButton::clicked, this, [this] { m_model.toggleMode(); });
    connect(skip, &QAbstractButton::clicked, this, [this] { m_model.continueToPermissions(); });
    connect(m_errorAction, &QAbstractButton::clicked, this, [this] { m_model.openErrorAction(); });

    // Registered after all the widgets exist, because showState() uses them without null checks.
    // The observer reports later changes, so the direct call below is needed for the first
    // display.
    m_observer = m_model.addObserver([this] { showState(); });
    showState();
}

// The observer captures `this`, so it is removed before the members go. The model is a member and
// still alive in this body.
AuthStep::~AuthStep()
{
    m_model.removeObserver(m_observer);
}

// Rewrites the whole step from the model, whatever changed, so it can be run at any time and
// repeated without harm. The form is refreshed even behind the confirmation, so it is up to date
// if the address goes away and the form returns.
void AuthStep::showState()
{
    const auto confirmed = m_model.confirmationEmail();
    if (confirmed) {
        m_confirmation->setEmail(qt(*confirmed));
        m_faces->setCurrentWidget(m_confirmation);
    } else {
        m_faces->setCurrentWidget(m_form);
    }
    // The mode link offers the opposite of the submit button: in sign-up mode the button signs up
    // and the link speaks to people who already have an account.
    const bool signUp = m_model.mode() == AuthStepModel::Mode::SignUp;
    m_submit->setTitle(qt(signUp ? L10n::Auth::signUp() : L10n::Auth::signIn()));
    m_modeLink->setTitle(
        qt(signUp ? L10n::Auth::promptHaveAccount() : L10n::Auth::promptNewAccount()));
    m_submit->setEnabled(m_model.canSubmit());
    // Google sign-in needs neither field, so only a running request disables it.
    m_google->setEnabled(!m_model.isBusy());
    // The indicator keeps its room, so the form does not jump while a request runs.
    QSizePolicy keep = m_busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_busy->setSizePolicy(keep);
    m_busy->setVisible(m_model.isBusy());
    const auto &error = m_model.errorMessage();
    m_errorBlock->setVisible(error.has_value());
    m_error->setText(qt(error.value_or("")));
    // Must follow setText(), because the height is measured from the new message. A shorter
    // message brings the minimum height down again.
    fitWrapped(m_error, 380);
    // The button needs both a label to show and a URL to open; with only one of them it stays
    // hidden.
    const bool hasAction = m_model.errorActionLabel() && m_model.errorActionURL();
    m_errorAction->setVisible(hasAction);
    m_errorAction->setTitle(qt(m_model.errorActionLabel().value_or("")));
    // Written only when it differs, because setText() moves the cursor to the end and clears the
    // undo history. While the user types, field and model already agree, so typing in the middle
    // of the address is not disturbed. The password below follows the same rule.
    if (m_email->text() != qt(m_model.email())) {
        m_email->setText(qt(m_model.email()));
    }
    if (m_password->text() != qt(m_model.password())) {
        m_password->setText(qt(m_model.password()));
    }
}

// The address moves into the model, and the subtitle is read back from there once; showState()
// does not update it. `email` must not be used in the body, as it has been moved from.
VerifyEmailStep::VerifyEmailStep(AuthState &authState, OnboardingCoordinator &coordinator,
                                 std::string email, QWidget *parent)
    : QWidget(parent), m_model(authState, coordinator, std::move(email))
{
    setObjectName(QStringLiteral("verifyEmailStep"));
    m_faces = new QStackedLayout(this);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(label(qt(L10n::Auth::verifyTitle()), serifTitle(), SayveloColor::ink, true));
    auto *subtitle = label(qt(m_model.subtitle()), systemFont(13), SayveloColor::muted, true);
    subtitle->setObjectName(QStringLiteral("verifySubtitle"));
    header->addWidget(subtitle);
    column->addLayout(header);

    auto *card = new SayveloCard(24);
    auto *inner = new QWidget;
    auto *stack = new QVBoxLayout(inner);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    auto *envelope = new QLabel;
    envelope->setPixmap(SymbolIcon::pixmap(QStringLiteral("envelope.badge"), 44,
                                           SayveloColor::accent.color(), devicePixelRatioF()));
    stack->addWidget(envelope, 0, Qt::AlignHCenter);
    m_check = new PillButton(qt(L10n::Auth::verifyContinue()), PillButton::Style::Primary,
                             PillButton::Size::Medium);
    m_check->setObjectName(QStringLiteral("checkConfirmed"));
    m_check->setProperty("defaultAction", true);
    stack->addWidget(m_check, 0, Qt::AlignHCenter);
    card->setContent(inner);
    column->addWidget(card);
    m_error = label(QString(), systemFont(11), SayveloColor::recording, true);
    m_error->setObjectName(QStringLiteral("verifyError"));
    column->addWidget(m_error);
    column->addStretch(1);
    // Added first, so it has index 0 in the stack. showState() relies on that number, as no member
    // points to this face.
    m_faces->addWidget(content);

    m_confirmation = new SignedInConfirmation([this] { m_model.continueToPermissions(); });
    m_faces->addWidget(m_confirmation);

    connect(m_check, &QAbstractButton::clicked, this, [this] { m_model.check(); });
    // As in AuthStep, the observer comes after the widgets it updates, and the call below shows
    // the starting state.
    m_observer = m_model.addObserver([this] { showState(); });
    showState();
}

// Ends the callbacks into this object while the model, a member, still exists.
VerifyEmailStep::~VerifyEmailStep()
{
    m_model.removeObserver(m_observer);
}

// Shows the confirmation once the model has a confirmed address, and the check form otherwise. The
// button and the error are updated in both cases.
void VerifyEmailStep::showState()
{
    if (const auto confirmed = m_model.confirmationEmail()) {
        m_confirmation->setEmail(qt(*confirmed));
        m_faces->setCurrentWidget(m_confirmation);
    } else {
        m_faces->setCurrentIndex(0);
    }
    // Disabled while a check runs, so a second click cannot start another one.
    m_check->setEnabled(!m_model.isChecking());
    // Hidden without a message, so the empty label takes no room in the column.
    m_error->setVisible(m_model.errorMessage().has_value());
    m_error->setText(qt(m_model.errorMessage().value_or("")));
}

} // namespace sayvelo
