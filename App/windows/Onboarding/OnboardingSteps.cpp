// The wizard's pages.
#include "Onboarding/OnboardingSteps.hpp"

#include "Search/ElidedLabel.hpp"
#include "Settings/HotkeyPicker.hpp"

#include <Dictation/DictationCoordinator.hpp>
#include <Onboarding/PermissionCards.hpp>
#include <Permissions/PermissionsCoordinator.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <DesignSystem/TesmarField.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>
#include <DesignSystem/Waveform.hpp>

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSvgRenderer>
#include <QVBoxLayout>

// Outside any namespace: the resource's initialiser is a global function.
static void initOnboardingResources()
{
    // Registers the compiled-in resource under its ":/" path. WelcomeStep::logo calls this before
    // it opens the image.
    Q_INIT_RESOURCE(onboarding);
}

namespace sayvelo {
namespace {

// Makes a label without a parent; the layout it is added to gives it one.
QLabel *text(const QString &value, const QFont &font, const ColorToken &color, bool wrap = false)
{
    auto *label = new QLabel(value);
    label->setFont(font);
    // Keeps markup characters in values from outside, such as a transcript with "<b>" in it, on
    // screen as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.color());
    label->setPalette(palette);
    return label;
}

// Changes only the text colour; the rest of the label's palette stays as it is.
void recolor(QLabel *label, const ColorToken &color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.color());
    label->setPalette(palette);
}

QFont serifTitle()
{
    return systemFont(20, QFont::DemiBold, FontDesign::Serif);
}

/// The title and subtitle every page starts with; returns the subtitle.
QLabel *addHeader(QVBoxLayout *page, const QString &title, const QString &subtitle)
{
    // The speech and test-drive pages pass an empty subtitle and keep the returned label, which
    // their showValues fills and refreshes.
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(text(title, serifTitle(), SayveloColor::ink, true));
    auto *sub = text(subtitle, systemFont(13), SayveloColor::muted, true);
    header->addWidget(sub);
    page->addLayout(header);
    return sub;
}

QVBoxLayout *pageLayout(QWidget *page, int spacing = 16)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

/// A card around a full-width column; returns the column.
QVBoxLayout *addCard(QVBoxLayout *page, double padding, int spacing)
{
    auto *card = new SayveloCard(padding);
    // The column sits on a widget of its own, which is handed to the card as its content; callers
    // add to the column and need not keep the card.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    card->setContent(content);
    page->addWidget(card);
    return column;
}

QLabel *dot(int size, const ColorToken &color)
{
    auto *label = new QLabel;
    label->setFixedSize(size, size);
    // Drawn at twice the size to stay sharp on dense screens: a dot of 8 gets 16 by 16 pixels, and
    // with the ratio of 2 the painter still works in coordinates from 0 to 8.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color.color());
    painter.drawEllipse(QRectF(0, 0, size, size));
    label->setPixmap(pixmap);
    return label;
}

// Draws the new colour on a throwaway label and takes over its pixmap, so the visible label keeps
// its place in the layout. The size must be the one the label was made with, because its fixed
// size is not changed here.
void paintDot(QLabel *label, int size, const ColorToken &color)
{
    auto *fresh = dot(size, color);
    label->setPixmap(fresh->pixmap());
    delete fresh;
}

QString qs(const std::string &value)
{
    return QString::fromStdString(value);
}

} // namespace

// ---- welcome -------------------------------------------------------------------------------

WelcomeStep::WelcomeStep(QWidget *parent) : QWidget(parent)
{
    auto *column = pageLayout(this, 24);
    // This stretch and the one at the end share the spare height equally and keep the content
    // centred.
    column->addStretch(1);
    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(220, 220);
    // Matters for the fallback symbol, which is asked for at 64 and so does not fill the box of
    // 220.
    logo->setAlignment(Qt::AlignCenter);
    // The call is qualified because the local label hides the method of the same name.
    logo->setPixmap(WelcomeStep::logo(QStringLiteral(":/onboarding/welcome.svg"), 220));
    column->addWidget(logo, 0, Qt::AlignHCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    auto *title = text(QStringLiteral("Welcome to Sayvelo"), serifTitle(), SayveloColor::ink);
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    auto *subtitle = text(QStringLiteral("Native dictation for your Linux desktop. Hold a key, "
                                         "speak, and watch your words appear."),
                          systemFont(13), SayveloColor::muted, true);
    subtitle->setAlignment(Qt::AlignCenter);
    // A fixed width so the wrapped lines get their full height.
    subtitle->setFixedWidth(440);
    // heightForWidth needs the final text, font and wrapping, all set by text() above, and the
    // same 440 as the fixed width.
    subtitle->setMinimumHeight(subtitle->heightForWidth(440));
    texts->addWidget(subtitle, 0, Qt::AlignHCenter);
    column->addLayout(texts);
    column->addStretch(1);
}

// Renders the image centred in a square of the given size with its proportions kept. An image that
// is missing or cannot be parsed gives a warning symbol instead of an empty square.
QPixmap WelcomeStep::logo(const QString &resource, int size)
{
    // Has to run before the renderer opens the path, or a resource not yet registered would not be
    // found.
    initOnboardingResources();
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) {
        return SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 64,
                                  SayveloColor::accent.color());
    }
    // Twice the pixels at a ratio of 2, so the drawing below still counts in units of size.
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // An image of 300 by 150 in a square of 220 becomes 220 by 110 and is drawn 55 from the top.
    QSizeF fitted = QSizeF(renderer.defaultSize()).scaled(QSizeF(size, size), Qt::KeepAspectRatio);
    renderer.render(
        &painter,
        QRectF(QPointF((size - fitted.width()) / 2, (size - fitted.height()) / 2), fitted));
    return pixmap;
}

// ---- permissions ---------------------------------------------------------------------------

PermissionsStep::PermissionsStep(PermissionsCoordinator &permissions, QWidget *parent)
    : QWidget(parent), m_permissions(permissions)
{
    auto *page = pageLayout(this);
    addHeader(page, QStringLiteral("Grant Permissions"),
              QStringLiteral("Sayvelo needs three system permissions. Grant each to continue."));
    // The cards have a layout of their own, so showCards can empty it without touching the header
    // or the stretch.
    m_cards = new QVBoxLayout;
    m_cards->setSpacing(12);
    page->addLayout(m_cards);
    page->addStretch(1);
    // The tick's value is not used: any change makes showCards read the permissions afresh.
    m_permissions.setOnTickChanged([this](std::int64_t) { showCards(); });
    showCards();
}

PermissionsStep::~PermissionsStep()
{
    // The callback captures this page, and the coordinator outlives the wizard, so it must be
    // taken back before the page goes.
    m_permissions.setOnTickChanged(nullptr);
}

// Finds the buttons now on the page. Granted cards have none, so the list is empty once everything
// is granted, and the pointers hold only until showCards runs again.
QList<PillButton *> PermissionsStep::buttons() const
{
    return findChildren<PillButton *>();
}

// Rebuilds all cards instead of updating them, so a card's symbol, texts and button come from one
// reading of the permissions.
void PermissionsStep::showCards()
{
    // takeAt hands over only the layout item; the card is still a child of the page and would stay
    // on screen if it were not deleted too.
    while (auto *item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &card : permissionCards(m_permissions)) {
        auto *surface = new SayveloCard(12);
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        auto *symbol = new QLabel;
        symbol->setPixmap(SymbolIcon::pixmap(
            card.granted ? QStringLiteral("checkmark.circle.fill")
                         : QStringLiteral("exclamationmark.circle.fill"),
            22, card.granted ? SayveloColor::statusOnline.color() : SayveloColor::accent.color()));
        row->addWidget(symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(qs(card.label), systemFont(13, QFont::DemiBold), SayveloColor::ink));
        texts->addWidget(text(qs(card.why), systemFont(11), SayveloColor::muted, true));
        row->addLayout(texts, 1);
        if (!card.granted) {
            auto *button = new PillButton(qs(card.buttonTitle()), PillButton::Style::Secondary,
                                          PillButton::Size::Small);
            // Copied because the click comes long after the loop's card is gone.
            const auto capability = card.capability;
            connect(button, &QAbstractButton::clicked, this,
                    [this, capability] { requestPermission(m_permissions, capability); });
            row->addWidget(button);
        }
        surface->setContent(content);
        m_cards->addWidget(surface);
    }
}

// ---- speech --------------------------------------------------------------------------------

SpeechStep::SpeechStep(const OnboardingServices &services, std::function<void()> advance,
                       QWidget *parent)
    : QWidget(parent), m_model(services.settings, services.worker, std::move(advance))
{
    auto *page = pageLayout(this);
    // Left empty here; the text depends on the model and is set by showValues.
    m_subtitle = addHeader(page, QStringLiteral("Choose Your Transcription Engine"), {});
    auto *card = addCard(page, 16, 12);
    // The first string of each pair is the value that goes to and from the model, the second is
    // what the user reads.
    m_mode = new TesmarSegmentedPicker({{QStringLiteral("cloud"), QStringLiteral("Cloud")},
                                        {QStringLiteral("local"), QStringLiteral("Local")}});
    m_mode->setObjectName(QStringLiteral("mode"));
    card->addWidget(m_mode, 0, Qt::AlignLeft);
    card->addWidget(new HairlineDivider);

    // The cloud and local blocks both sit in the card all the time, and showValues shows one of
    // them. Text in the hidden block is not lost when the user switches.
    m_cloud = new QWidget;
    auto *cloud = new QVBoxLayout(m_cloud);
    cloud->setContentsMargins(0, 0, 0, 0);
    cloud->setSpacing(12);
    m_provider = new TesmarSegmentedPicker({{QStringLiteral("openai"), QStringLiteral("OpenAI")},
                                            {QStringLiteral("groq"), QStringLiteral("Groq")}});
    m_provider->setObjectName(QStringLiteral("provider"));
    cloud->addWidget(m_provider, 0, Qt::AlignLeft);
    m_key = new TesmarField(TesmarField::Kind::Secure);
    m_key->setObjectName(QStringLiteral("apiKey"));
    m_key->setPlaceholderText(QStringLiteral("sk-..."));
    cloud->addWidget(m_key);
    auto *laterButton = new QPushButton(QStringLiteral("Set up later"));
    laterButton->setObjectName(QStringLiteral("setUpLater"));
    laterButton->setFlat(true);
    laterButton->setCursor(Qt::PointingHandCursor);
    laterButton->setFont(systemFont(11));
    laterButton->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }")
            .arg(SayveloColor::mutedSoft.color().name()));
    m_later = laterButton;
    auto *laterRow = new QHBoxLayout;
    // The top margin is -8: taken from the column's spacing of 12, it leaves 4 between the key
    // field and the button.
    laterRow->setContentsMargins(0, 4 - 12, 0, 0);
    laterRow->addStretch(1);
    laterRow->addWidget(laterButton);
    laterRow->addStretch(1);
    cloud->addLayout(laterRow);
    card->addWidget(m_cloud);

    m_local = new QWidget;
    auto *local = new QVBoxLayout(m_local);
    local->setContentsMargins(0, 0, 0, 0);
    local->setSpacing(4);
    // Used twice: as the placeholder inside the field, which typing hides, and as the wrapped
    // caption below it, which stays.
    const QString hint = QStringLiteral("The whisper.cpp model to run on this computer, such as "
                                        "openai_whisper-base.");
    auto *modelRow = new QHBoxLayout;
    modelRow->setSpacing(12);
    modelRow->addWidget(text(QStringLiteral("Model"), systemFont(13), SayveloColor::ink));
    modelRow->addStretch(1);
    m_model_ = new TesmarField(TesmarField::Kind::Plain);
    m_model_->setObjectName(QStringLiteral("whisperModel"));
    m_model_->setPlaceholderText(hint);
    m_model_->setMaximumWidth(260);
    m_model_->setMinimumWidth(220);
    modelRow->addWidget(m_model_);
    local->addLayout(modelRow);
    local->addWidget(text(hint, systemFont(11), SayveloColor::mutedSoft, true));
    card->addWidget(m_local);
    page->addStretch(1);

    connect(m_mode, &TesmarSegmentedPicker::selectionChanged, this, [this](const QVariant &value) {
        // showValues sets the selection from the model; the flag keeps that from being sent back
        // as a choice of the user. The provider picker below does the same.
        if (!m_showing) {
            m_model.setMode(value.toString().toStdString());
        }
    });
    connect(m_provider, &TesmarSegmentedPicker::selectionChanged, this,
            [this](const QVariant &value) {
                if (!m_showing) {
                    m_model.setProvider(value.toString().toStdString());
                }
            });
    // QLineEdit emits textEdited for typing but not for setText, so these two fields need no
    // m_showing check.
    connect(m_key, &QLineEdit::textEdited, this,
            [this](const QString &value) { m_model.setAPIKeyDraft(value.toStdString()); });
    connect(m_model_, &QLineEdit::textEdited, this,
            [this](const QString &value) { m_model.setWhisperModel(value.toStdString()); });
    connect(laterButton, &QAbstractButton::clicked, this, [this] { m_model.setUpLater(); });
    // Set before load, so that what load reports reaches the page. The call to showValues in
    // between fills the page with the model's values from before loading.
    m_model.setOnChanged([this] { showValues(); });
    showValues();
    m_model.load();
}

// Copies the whole state of the model into the controls; it runs after every change the model
// reports, including those the controls caused themselves.
void SpeechStep::showValues()
{
    // Puts back the earlier value on leaving, not plain false, so a nested call does not lower the
    // flag while the outer one is still setting controls.
    const QScopedValueRollback showing(m_showing, true);
    m_subtitle->setText(qs(m_model.subtitle()));
    m_mode->setSelection(qs(m_model.mode()));
    m_cloud->setVisible(m_model.isCloud());
    m_local->setVisible(!m_model.isCloud());
    m_provider->setSelection(qs(m_model.provider()));
    // setText moves the cursor to the end, so writing back the same text would disturb someone
    // typing in the middle of it. The model field below is handled the same way.
    if (m_key->text() != qs(m_model.apiKeyDraft())) {
        m_key->setText(qs(m_model.apiKeyDraft()));
    }
    if (m_model_->text() != qs(m_model.whisperModel())) {
        m_model_->setText(qs(m_model.whisperModel()));
    }
}

// ---- hotkey --------------------------------------------------------------------------------

namespace {

QString authorizationText(MicDiagnostics::Authorization authorization)
{
    using A = MicDiagnostics::Authorization;
    switch (authorization) {
    case A::Authorized:
        return QStringLiteral("Authorized");
    case A::Denied:
        return QStringLiteral("Denied — open Sound settings");
    case A::Restricted:
        return QStringLiteral("Restricted");
    case A::NotDetermined:
        return QStringLiteral("Not determined");
    // Leaves the switch for the return below, which also catches a value outside the listed ones.
    case A::Unknown:
        break;
    }
    return QStringLiteral("Unknown");
}

// Covers the whole run of a dictation, from the first sound to the pasting of the text. The
// waveform is shown during these four states.
bool isActive(const DictationState &state)
{
    using K = DictationState::Kind;
    return state.is(K::Recording) || state.is(K::Streaming) || state.is(K::Transcribing) ||
           state.is(K::Pasting);
}

} // namespace

HotkeyStep::HotkeyStep(const OnboardingServices &services, QWidget *parent)
    : QWidget(parent), m_dictation(services.dictation),
      m_model(services.settings, services.worker,
              [&dictation = services.dictation](std::string raw) {
                  // The lambda holds the coordinator itself and not the services argument, which
                  // need not exist any more when a hotkey is applied. The result of applyHotkey
                  // goes back to the model.
                  return dictation.applyHotkey(std::move(raw));
              }),
      m_tryOut(DictationTryOut::Services{services.dictation, services.readDiagnostics,
                                         services.worker, services.clock, services.mainQueue})
{
    auto *page = pageLayout(this);
    addHeader(page, QStringLiteral("Pick your dictation hotkey"),
              QStringLiteral("Hold this key anywhere on your desktop to dictate. You can change it "
                             "later in Settings → Hotkeys."));

    auto *hotkeyCard = addCard(page, 16, 12);
    hotkeyCard->addWidget(
        text(QStringLiteral("Hotkey"), systemFont(13, QFont::DemiBold), SayveloColor::ink));
    m_picker = new HotkeyPicker;
    hotkeyCard->addWidget(m_picker);
    // Made once and kept; showValues shows or hides it as the model's showsFnNote says.
    m_fnNote =
        text(QStringLiteral("Heads up: on many keyboards Fn is handled by the keyboard itself "
                            "and never reaches the desktop. If Sayvelo doesn't respond when "
                            "you press Fn, pick a right-side modifier or a key combination "
                            "instead."),
             systemFont(11), SayveloColor::muted, true);
    m_fnNote->setObjectName(QStringLiteral("fnNote"));
    m_fnNote->setMargin(8);
    m_fnNote->setAutoFillBackground(false);
    // The rule names this one label by its object name, so the background applies to nothing else.
    m_fnNote->setStyleSheet(QStringLiteral("QLabel#fnNote { background: %1; border-radius: 8px; }")
                                .arg(SayveloColor::tanSoft.color().name()));
    hotkeyCard->addWidget(m_fnNote);
    auto *divider = new HairlineDivider;
    hotkeyCard->addSpacing(4 - 12 + 4);
    hotkeyCard->addWidget(divider);
    hotkeyCard->addSpacing(4 - 12 + 4);
    hotkeyCard->addWidget(
        text(QStringLiteral("Activation"), systemFont(13, QFont::DemiBold), SayveloColor::ink));
    // "push" and "tap" are the values given to the model. showValues tests for "push" and words
    // its texts for tapping in every other case.
    m_mode =
        new TesmarSegmentedPicker({{QStringLiteral("push"), QStringLiteral("Push-to-talk (hold)")},
                                   {QStringLiteral("tap"), QStringLiteral("Tap to toggle")}});
    m_mode->setObjectName(QStringLiteral("mode"));
    hotkeyCard->addWidget(m_mode, 0, Qt::AlignLeft);
    // Empty labels like this one get their text from showValues or showDictation at the end of the
    // constructor.
    m_modeCaption = text({}, systemFont(11), SayveloColor::mutedSoft, true);
    hotkeyCard->addWidget(m_modeCaption);

    auto *tryCard = addCard(page, 16, 12);
    auto *tryRow = new QHBoxLayout;
    tryRow->setSpacing(8);
    tryRow->addWidget(
        text(QStringLiteral("Try it now"), systemFont(13, QFont::DemiBold), SayveloColor::ink));
    tryRow->addStretch(1);
    // Stays the same label for the life of the page; showDictation repaints it at the same size of
    // 8 and hides it when idle.
    m_indicatorDot = dot(8, SayveloColor::recording);
    m_indicatorText = text({}, systemFont(11), SayveloColor::recording);
    tryRow->addWidget(m_indicatorDot);
    tryRow->addSpacing(6 - 8);
    tryRow->addWidget(m_indicatorText);
    tryCard->addLayout(tryRow);
    m_instruction = text({}, systemFont(11), SayveloColor::muted, true);
    m_instruction->setObjectName(QStringLiteral("instruction"));
    tryCard->addWidget(m_instruction);
    // A failure's text comes from the engine as it is (addresses, keys, JSON): it wraps
    // anywhere, so the card never grows past the window.
    m_error = new ElidedLabel({}, systemFont(11), SayveloColor::recording, 0);
    m_error->setObjectName(QStringLiteral("tryItError"));
    // Hidden until showDictation finds an error line; errorText also relies on this flag.
    m_error->hide();
    tryCard->addWidget(m_error);
    m_waveform = new Waveform(24, SayveloColor::sayveloDeep.color(), true);
    m_waveform->setFixedHeight(32);
    tryCard->addWidget(m_waveform);
    m_field = new QPlainTextEdit;
    m_field->setObjectName(QStringLiteral("tryIt"));
    m_field->setPlaceholderText(QStringLiteral("Your speech will appear here…"));
    m_field->setFont(systemFont(13));
    // Measured after the font is set. The 16 makes up for the padding of 8 above and below: with
    // lines of 18, the field may be 70 to 124 high, which is three to six lines.
    const int line = QFontMetrics(m_field->font()).lineSpacing();
    m_field->setMinimumHeight(3 * line + 16);
    m_field->setMaximumHeight(6 * line + 16);
    m_field->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 10px; padding: 8px; }")
            .arg(SayveloColor::paperElevated.color().name(), SayveloColor::ink.color().name(),
                 SayveloColor::tan.color().name()));
    tryCard->addWidget(m_field);
    m_diagnostics = new QWidget;
    m_diagnostics->setObjectName(QStringLiteral("diagnostics"));
    // Makes the plain widget paint the background that its style sheet gives it.
    m_diagnostics->setAttribute(Qt::WA_StyledBackground);
    m_diagnostics->setStyleSheet(
        QStringLiteral("QWidget#diagnostics { background: rgba(251,249,246,128);"
                       " border: 1px solid %1; border-radius: 8px; }")
            .arg(SayveloColor::tan.color().name()));
    m_diagnosticRows = new QVBoxLayout(m_diagnostics);
    m_diagnosticRows->setContentsMargins(8, 8, 8, 8);
    m_diagnosticRows->setSpacing(4);
    tryCard->addWidget(m_diagnostics);
    page->addStretch(1);

    // The choice goes to the model first. What the picker then shows, the hotkey as well as an
    // error, is written back from the model by showValues.
    m_picker->model().setOnSelect(
        [this](const std::string &raw) { m_model.applyPickerSelection(raw); });
    connect(m_mode, &TesmarSegmentedPicker::selectionChanged, this, [this](const QVariant &value) {
        if (!m_showing) {
            m_model.setMode(value.toString().toStdString());
        }
    });
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // Unlike QLineEdit's textEdited, this signal also fires when code sets the text, so the
        // write in showDictation has to be told from typing.
        if (!m_showing) {
            m_tryOut.setLiveText(m_field->toPlainText().toStdString());
        }
    });
    // Two sources refresh two halves of the page: the model drives the hotkey card and the
    // instruction, while the try-out and the dictation state drive the indicator, error, waveform,
    // field and diagnostics.
    m_model.setOnChanged([this] { showValues(); });
    m_tryOut.setOnChanged([this] { showDictation(); });
    // The coordinator outlives this page and may call the observer after the page is gone. The
    // weak pointer expires when the destructor resets m_alive, and the observer then does nothing.
    // It must not hold a shared pointer, or the check would never fail.
    m_dictation.addObserver(
        [this, alive = std::weak_ptr<bool>(m_alive)](DictationCoordinator::Change) {
            if (!alive.expired()) {
                showDictation();
            }
        });
    showValues();
    showDictation();
    // Last, when all callbacks are in place and the page already shows its first values.
    m_model.load();
}

// Cuts the callbacks that lead back here. The picker is a child widget and is destroyed after this
// class's members, so it could otherwise still call into a model that no longer exists.
HotkeyStep::~HotkeyStep()
{
    // Comes first, so a dictation change reported during the next steps finds the observer already
    // dead.
    m_alive.reset();
    m_picker->model().hide();
    m_picker->model().setOnSelect(nullptr);
}

// Refreshes the part of the page that depends on the settings. The flag is up meanwhile, so
// setting the mode picker is not taken for a choice.
void HotkeyStep::showValues()
{
    const QScopedValueRollback showing(m_showing, true);
    m_picker->model().setSelection(m_model.hotkey());
    m_picker->model().setErrorMessage(m_model.pickerError());
    m_fnNote->setVisible(m_model.showsFnNote());
    m_mode->setSelection(qs(m_model.mode()));
    const bool push = m_model.mode() == "push";
    m_modeCaption->setText(
        push ? QStringLiteral("Hold the key while speaking; release to transcribe.")
             : QStringLiteral("Press once to start, press again to finish."));
    // The same key name goes into either instruction, so the text follows a change of hotkey as
    // well as a change of mode.
    const auto label = qs(hotkeyLabel(m_model.hotkey()));
    m_instruction->setText(
        push ? QStringLiteral(
                   "Click into the field below, hold %1, and speak. Release when you're done.")
                   .arg(label)
             : QStringLiteral(
                   "Click into the field below, press %1 once, speak, and press it again to stop.")
                   .arg(label));
}

// Refreshes the part that follows the dictation. It runs on every change the coordinator reports,
// so the cheap updates come first and the diagnostic rows are rebuilt only when needed.
void HotkeyStep::showDictation()
{
    const QScopedValueRollback showing(m_showing, true);
    const auto &state = m_dictation.state();
    using K = DictationState::Kind;
    // Streaming counts as recording and pasting as transcribing, so the user sees two phases where
    // the state has four.
    const bool recording = state.is(K::Recording) || state.is(K::Streaming);
    const bool transcribing = state.is(K::Transcribing) || state.is(K::Pasting);
    m_indicatorDot->setVisible(recording || transcribing);
    m_indicatorText->setVisible(recording || transcribing);
    if (recording || transcribing) {
        paintDot(m_indicatorDot, 8, recording ? SayveloColor::recording : SayveloColor::accent);
        m_indicatorText->setText(recording ? QStringLiteral("Recording")
                                           : QStringLiteral("Transcribing"));
        recolor(m_indicatorText, recording ? SayveloColor::recording : SayveloColor::muted);
    }
    const auto error = DictationTryOut::errorLine(state);
    // Cleared when there is no error, so an old message does not linger in the hidden label.
    m_error->setText(error ? qs(*error) : QString());
    m_error->setVisible(error.has_value());
    const bool active = isActive(state);
    m_waveform->setVisible(active);
    m_waveform->setLevels(m_dictation.rmsHistory());
    // setPlainText resets the cursor and the undo history, so it is called only when the try-out's
    // text really differs from the field, not on every level change.
    if (m_field->toPlainText() != qs(m_tryOut.liveText())) {
        m_field->setPlainText(qs(m_tryOut.liveText()));
    }

    // Levels change many times a second while recording; the rows only with the diagnostics.
    const auto &d = m_dictation.micDiagnostics();
    // Leaves the method, so anything that must follow every change belongs above this line.
    if (m_shownDiagnostics == d) {
        return;
    }
    // Remembers what the rows below are built from, for the comparison at the next change.
    m_shownDiagnostics = d;
    while (auto *item = m_diagnosticRows->takeAt(0)) {
        delete item->widget();
        delete item->layout();
        delete item;
    }
    m_diagnosticRows->addWidget(
        text(QStringLiteral("Mic diagnostics"), systemFont(11), SayveloColor::muted));
    // Each row is a widget of its own, so deleting that widget when the rows are rebuilt takes its
    // dot and labels with it. The flag picks the colour of the dot.
    const auto addRow = [this](const QString &label, const QString &value, bool ok) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("diagRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        layout->addWidget(dot(6, ok ? SayveloColor::sayveloDeep : SayveloColor::recording));
        layout->addWidget(text(label, systemFont(11), SayveloColor::muted));
        layout->addStretch(1);
        auto *valueLabel = text(value, systemFont(11), SayveloColor::ink);
        valueLabel->setObjectName(QStringLiteral("diagValue"));
        layout->addWidget(valueLabel);
        m_diagnosticRows->addWidget(row);
    };
    addRow(QStringLiteral("Microphone access"), authorizationText(d.authorization),
           d.authorization == MicDiagnostics::Authorization::Authorized);
    // Good only with a known rate above 0; a missing rate is tested first and gets the recording
    // colour.
    addRow(QStringLiteral("Input format"), qs(DictationTryOut::formatLabel(d)),
           d.inputSampleRate && *d.inputSampleRate > 0);
    addRow(QStringLiteral("Tap buffers received"), QString::number(d.tapBufferCount),
           d.tapBufferCount > 0);
    // The level must be above the limit: -79.9 is good, -80.0 is not.
    addRow(QStringLiteral("Last RMS (dBFS)"),
           QString::asprintf("%.1f", static_cast<double>(d.lastRMS)), d.lastRMS > -80.0F);
    // This row exists only after a failed start, so the number of rows varies; its dot never shows
    // the good colour.
    if (d.lastStartError) {
        addRow(QStringLiteral("Last start error"), qs(*d.lastStartError), false);
    }
}

// Asks isHidden and not isVisible, which would also be false for a shown error while the window
// itself is not on screen.
QString HotkeyStep::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

QString HotkeyStep::diagnosticsText() const
{
    QStringList parts;
    // The dots are labels too, but hold only a picture; the check for empty text drops them. The
    // result begins "Mic diagnostics|Microphone access|", followed by the access value and the
    // other rows.
    for (auto *label : m_diagnostics->findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            parts << label->text();
        }
    }
    return parts.join(QLatin1Char('|'));
}

// ---- test drive ----------------------------------------------------------------------------

TestDriveStep::TestDriveStep(const OnboardingServices &services, QWidget *parent)
    : QWidget(parent), m_dictation(services.dictation),
      m_session(services.dictation, services.settings, services.worker)
{
    auto *page = pageLayout(this);
    // The subtitle, status, hint and transcript start empty and are filled by showValues at the
    // end of the constructor.
    m_subtitle = addHeader(page, QStringLiteral("Try it out"), {});
    auto *card = addCard(page, 16, 12);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_dot = dot(10, SayveloColor::muted);
    statusRow->addWidget(m_dot, 0, Qt::AlignTop);
    // An error's text is the engine's own: it wraps inside the card, anywhere it must.
    m_status = new ElidedLabel({}, systemFont(13, QFont::DemiBold), SayveloColor::ink, 0);
    m_status->setObjectName(QStringLiteral("status"));
    statusRow->addWidget(m_status, 1, Qt::AlignTop);
    m_hint = text({}, systemFont(11), SayveloColor::muted);
    statusRow->addWidget(m_hint, 0, Qt::AlignTop);
    card->addLayout(statusRow);
    m_waveform = new Waveform(24, SayveloColor::sayveloDeep.color(), true);
    m_waveform->setFixedHeight(56);
    card->addWidget(m_waveform);
    card->addWidget(new HairlineDivider);
    auto *transcriptRow = new QHBoxLayout;
    transcriptRow->setSpacing(8);
    // Drawn once; showValues only shows or hides it, depending on whether there is a transcript.
    m_check = new QLabel;
    m_check->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 18,
                                          SayveloColor::statusOnline.color()));
    transcriptRow->addWidget(m_check, 0, Qt::AlignTop);
    m_transcript = text({}, systemFont(13), SayveloColor::ink, true);
    m_transcript->setObjectName(QStringLiteral("transcript"));
    // Lets the user select the transcript with the mouse in order to copy it.
    m_transcript->setTextInteractionFlags(Qt::TextSelectableByMouse);
    transcriptRow->addWidget(m_transcript, 1);
    card->addLayout(transcriptRow);
    page->addStretch(1);

    // The session and the coordinator both lead to the same full refresh, so it does not matter
    // which of them reports first.
    m_session.setOnChanged([this] { showValues(); });
    // Guarded as in the hotkey step: the coordinator may still hold this observer after the page
    // is gone, and an expired m_alive turns it into a no-op.
    m_dictation.addObserver(
        [this, alive = std::weak_ptr<bool>(m_alive)](DictationCoordinator::Change) {
            if (!alive.expired()) {
                showValues();
            }
        });
    showValues();
}

TestDriveStep::~TestDriveStep()
{
    // The observer holds only a weak pointer, so this reset is what stops it.
    m_alive.reset();
}

QString TestDriveStep::statusText() const
{
    return m_status->text();
}

QString TestDriveStep::transcriptText() const
{
    return m_transcript->text();
}

// Reads the session and the coordinator anew on each call and keeps no state between calls, so it
// can run at any time and any number of times.
void TestDriveStep::showValues()
{
    m_subtitle->setText(qs(m_session.subtitle()));
    m_hint->setText(QStringLiteral("Key: ") + qs(hotkeyLabel(m_session.hotkey())));
    const auto status = m_session.status();
    m_status->setText(qs(status.text));
    // A pointer, because the choice is made step by step and a reference could not be redirected.
    // Muted is the starting value, so its case has nothing to do.
    const ColorToken *tint = &SayveloColor::muted;
    switch (status.tint) {
    case TestDriveSession::Tint::Muted:
        break;
    case TestDriveSession::Tint::Deep:
        tint = &SayveloColor::sayveloDeep;
        break;
    case TestDriveSession::Tint::Recording:
        tint = &SayveloColor::recording;
        break;
    case TestDriveSession::Tint::Accent:
        tint = &SayveloColor::accent;
        break;
    }
    // The size of 10 matches the one the dot was made with.
    paintDot(m_dot, 10, *tint);
    m_waveform->setLevels(m_dictation.rmsHistory());
    // Taken from the coordinator and not from the session, so a text it already holds when the
    // page opens is shown at once.
    const auto &last = m_dictation.lastText();
    m_check->setVisible(!last.empty());
    if (last.empty()) {
        // One label serves as hint and as transcript. Both branches set font, colour and text,
        // since either may follow the other and would otherwise inherit its look.
        m_transcript->setFont(systemFont(11));
        recolor(m_transcript, SayveloColor::muted);
        m_transcript->setText(QStringLiteral("Your first transcription will appear here."));
    } else {
        m_transcript->setFont(systemFont(13));
        recolor(m_transcript, SayveloColor::ink);
        m_transcript->setText(qs(last));
    }
}

} // namespace sayvelo
