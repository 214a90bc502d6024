// The Account pane's three bodies.
#include "Account/AccountPane.hpp"

#include "Account/AccountAvatar.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/StatusBadge.hpp>
#include <DesignSystem/TesmarField.hpp>
#include <LocalizationKit/L10n.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds the bodies of the account pane up front and shows the one the model asks for. Input goes
// from the widgets to the model through signal connections, and the model's observer calls
// showState(), which copies the model's state back into the widgets. The widgets therefore make no
// decisions of their own. The bodies must be built before the first showState(), because it uses
// members that the make functions set. Show and hide events tell the model when the pane is on
// screen.
QString qt(const std::string &text)
{
    return QString::fromStdString(text);
}

// Maps the model's tone to the widget's own type. The switch has no default, so a compiler can
// warn about an unhandled enumerator. The last return covers values outside the enumeration.
StatusBadge::Tone badgeTone(BadgeTone tone)
{
    switch (tone) {
    case BadgeTone::Positive:
        return StatusBadge::Tone::Positive;
    case BadgeTone::Warning:
        return StatusBadge::Tone::Warning;
    case BadgeTone::Negative:
        return StatusBadge::Tone::Negative;
    case BadgeTone::Neutral:
        return StatusBadge::Tone::Neutral;
    }
    return StatusBadge::Tone::Neutral;
}

// The widget has no parent yet and is owned by whatever it is later added to. Its layout is a
// QVBoxLayout, which the static_casts in the make functions rely on.
QWidget *column(int spacing)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return widget;
}

} // namespace

AccountPane::AccountPane(AccountPaneSources sources, MainQueue &mainQueue, ThreadPool &pool,
                         QWidget *parent)
    : SettingsPane(parent), m_model(sources, mainQueue, pool)
{
    setObjectName(QStringLiteral("accountPane"));
    // All the bodies live as long as the pane, since showState() also updates the widgets of those
    // that are hidden.
    m_notConfigured = makeNotConfigured();
    m_signedIn = makeSignedIn();
    m_signIn = makeSignIn();
    addGroup(m_notConfigured);
    addGroup(m_signedIn);
    addGroup(m_signIn);
    m_observer = m_model.addObserver([this] { showState(); });
    // Shows the initial state without waiting for the model's first change.
    showState();
}

// The observer captures `this`, so it is taken off while the model and the pane's members still
// exist. The child widgets go later, in the base class destructor.
AccountPane::~AccountPane()
{
    m_model.removeObserver(m_observer);
}

// This can run many times in the pane's life, as can hideEvent(), so the model gets appeared() and
// disappeared() on each change and not just once.
void AccountPane::showEvent(QShowEvent *event)
{
    SettingsPane::showEvent(event);
    m_model.appeared();
}

void AccountPane::hideEvent(QHideEvent *event)
{
    SettingsPane::hideEvent(event);
    m_model.disappeared();
}

// The object name is on the inner column, while showState() shows and hides the group that is
// returned.
QWidget *AccountPane::makeNotConfigured()
{
    auto *texts = column(6);
    texts->setObjectName(QStringLiteral("notConfigured"));
    texts->layout()->addWidget(label(qt(L10n::Auth::errorNotConfigured()),
                                     systemFont(13, QFont::Medium), SayveloColor::ink, true));
    texts->layout()->addWidget(
        label(qt(shellText("Supabase isn't configured in this build. Set SUPABASE_URL and "
                           "SUPABASE_ANON_KEY.")),
              systemFont(11), SayveloColor::muted, true));
    auto *group = new SettingsGroup(QStringLiteral("Account"), std::nullopt, card(texts));
    return group;
}

QWidget *AccountPane::makeSignedIn()
{
    auto *body = column(22);
    body->setObjectName(QStringLiteral("signedIn"));

    auto *profile = new QWidget;
    auto *row = new QHBoxLayout(profile);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    m_avatar = new AccountAvatar(44, 16, 18);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // Starts empty; showState() fills in the address, the avatar's initials and the badge.
    m_email = label(QString(), systemFont(13, QFont::Medium), SayveloColor::ink);
    m_email->setObjectName(QStringLiteral("accountEmail"));
    lines->addWidget(m_email);
    m_badgeBox = new QHBoxLayout;
    m_badgeBox->setContentsMargins(0, 0, 0, 0);
    // This stretch is the row's one permanent item. It keeps the badge at its own width on the
    // leading side, and showState() counts on it being last when it swaps the badge.
    m_badgeBox->addStretch(1);
    lines->addLayout(m_badgeBox);
    row->addLayout(lines, 1);
    body->layout()->addWidget(new SettingsGroup(QStringLiteral("Profile"), std::nullopt, card(profile)));

    auto *sync = new QWidget;
    auto *syncRow = new QHBoxLayout(sync);
    syncRow->setContentsMargins(0, 0, 0, 0);
    syncRow->addWidget(label(qt(shellText("Manually push pending changes to the cloud.")),
                             systemFont(11), SayveloColor::mutedSoft, true),
                       1);
    auto *syncNow = new PillButton(qt(L10n::Account::syncNow()), PillButton::Style::Secondary,
                                   PillButton::Size::Small);
    syncNow->setObjectName(QStringLiteral("syncNow"));
    // With `this` as the context object, the connection ends when the pane is destroyed.
    connect(syncNow, &QAbstractButton::clicked, this, [this] { m_model.syncNow(); });
    syncRow->addWidget(syncNow);
    body->layout()->addWidget(new SettingsGroup(QStringLiteral("Sync"), std::nullopt, sync));

    auto *session = column(6);
    auto *sessionRow = new QHBoxLayout;
    sessionRow->addStretch(1);
    m_signOut = new PillButton(qt(L10n::Auth::signOut()), PillButton::Style::Destructive,
                               PillButton::Size::Small);
    m_signOut->setObjectName(QStringLiteral("signOut"));
    connect(m_signOut, &QAbstractButton::clicked, this, [this] { m_model.signOut(); });
    sessionRow->addWidget(m_signOut);
    // layout() returns a plain QLayout, which has no addLayout(). The cast holds because column()
    // made the layout.
    static_cast<QVBoxLayout *>(session->layout())->addLayout(sessionRow);
    m_sessionError = label(QString(), systemFont(11), SayveloColor::recording, true);
    m_sessionError->setObjectName(QStringLiteral("sessionError"));
    session->layout()->addWidget(m_sessionError);
    body->layout()->addWidget(new SettingsGroup(QStringLiteral("Session"), std::nullopt, session));
    return body;
}

QWidget *AccountPane::makeSignIn()
{
    auto *form = column(10);
    m_emailField = new TesmarField;
    m_emailField->setObjectName(QStringLiteral("email"));
    m_emailField->setPlaceholderText(qt(L10n::Auth::emailPlaceholder()));
    // The hints steer input methods such as on-screen keyboards. They do not check what was
    // entered.
    m_emailField->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase |
                                      Qt::ImhNoPredictiveText);
    m_emailField->setFont(systemFont(13));
    form->layout()->addWidget(m_emailField);
    m_passwordField = new TesmarField(TesmarField::Kind::Secure);
    m_passwordField->setObjectName(QStringLiteral("password"));
    m_passwordField->setPlaceholderText(qt(L10n::Auth::passwordPlaceholder()));
    m_passwordField->setFont(systemFont(13));
    form->layout()->addWidget(m_passwordField);

    auto *buttons = new QHBoxLayout;
    m_google = new PillButton(qt(L10n::Auth::continueWithGoogle()), PillButton::Style::Secondary,
                              PillButton::Size::Small);
    m_google->setSymbol(QStringLiteral("g.circle"));
    m_google->setObjectName(QStringLiteral("google"));
    buttons->addWidget(m_google);
    buttons->addStretch(1);
    m_signInButton = new PillButton(qt(L10n::Auth::signIn()), PillButton::Style::Primary,
                                    PillButton::Size::Small);
    m_signInButton->setObjectName(QStringLiteral("signIn"));
    buttons->addWidget(m_signInButton);
    static_cast<QVBoxLayout *>(form->layout())->addLayout(buttons);
    m_formError = label(QString(), systemFont(11), SayveloColor::recording, true);
    m_formError->setObjectName(QStringLiteral("formError"));
    form->layout()->addWidget(m_formError);

    // textEdited fires for the user's edits only, not for setText(). The texts that showState()
    // writes into the fields are therefore not sent back to the model.
    connect(m_emailField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setEmail(text.toStdString()); });
    connect(m_passwordField, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setPassword(text.toStdString()); });
    connect(m_google, &QAbstractButton::clicked, this, [this] { m_model.googleSignIn(); });
    connect(m_signInButton, &QAbstractButton::clicked, this, [this] { m_model.signIn(); });
    // Return in either field is the form's default action.
    connect(m_emailField, &QLineEdit::returnPressed, this, [this] { m_model.signIn(); });
    // Return goes straight to the model and not through the button, so signIn() can be called
    // while the button is disabled.
    connect(m_passwordField, &QLineEdit::returnPressed, this, [this] { m_model.signIn(); });

    auto *group = new SettingsGroup(
        QStringLiteral("Sign in"),
        qt(shellText("Sign in to sync notes and settings across your computers. Sayvelo is fully "
                     "functional without an account \u2014 sign-in is optional.")),
        card(form));
    group->setObjectName(QStringLiteral("signInForm"));
    return group;
}

// Copies the whole state on each call instead of tracking what changed, so it can be called at any
// time after the bodies are built.
void AccountPane::showState()
{
    const auto body = m_model.body();
    // The three comparisons test one value, so no two bodies are visible together.
    m_notConfigured->setVisible(body == AccountPaneModel::Body::NotConfigured);
    m_signedIn->setVisible(body == AccountPaneModel::Body::SignedIn);
    m_signIn->setVisible(body == AccountPaneModel::Body::SignIn);

    const QString email = qt(m_model.signedInEmail());
    m_email->setText(email);
    m_avatar->setInitials(qt(AccountPaneModel::initials(m_model.signedInEmail())));
    // Removes the old badge and leaves the stretch. On the first call the count is 1 and nothing
    // is removed; later it is 2 and one pass takes the badge.
    while (m_badgeBox->count() > 1) {
        QLayoutItem *item = m_badgeBox->takeAt(0);
        // takeAt() hands over the layout item, and deleting the item does not delete its widget.
        // The widget goes first because it is reached through the item.
        delete item->widget();
        delete item;
    }
    auto *badge = new StatusBadge(qt(AccountPaneModel::statusLabel(m_model.syncStatus())),
                                  badgeTone(AccountPaneModel::statusTone(m_model.syncStatus())));
    badge->setObjectName(QStringLiteral("syncBadge"));
    m_badgeBox->insertWidget(0, badge);
    // A child added to a parent that is already visible is not shown along with it, so the new
    // badge is shown explicitly.
    badge->show();

    const auto &error = m_model.errorMessage();
    // Both labels get the same message, since only the one in the visible body can be seen.
    // Without an error they are hidden and emptied.
    for (QLabel *label : {m_sessionError, m_formError}) {
        label->setVisible(error.has_value());
        label->setText(qt(error.value_or("")));
    }
    m_signOut->setEnabled(!m_model.isBusy());
    m_google->setEnabled(!m_model.isBusy());
    // Sign-in has a condition of its own in the model, while the two buttons above depend only on
    // whether it is busy.
    m_signInButton->setEnabled(m_model.canSignIn());
    // setText() moves the cursor to the end and clears the undo history. Without the comparison, a
    // refresh after a keystroke in the middle of the address would throw the cursor to the end.
    if (m_emailField->text() != qt(m_model.email())) {
        m_emailField->setText(qt(m_model.email()));
    }
    // The same guard for the password. When the model's value changes by itself, for example to
    // empty, the field follows.
    if (m_passwordField->text() != qt(m_model.password())) {
        m_passwordField->setText(qt(m_model.password()));
    }
}

} // namespace sayvelo
