// The Speech pane's groups.
#include "Settings/SpeechPane.hpp"

#include <App/AccountServices.hpp>
#include <App/AppEnvironment.hpp>
#include <Settings/SettingsContext.hpp>
#include <Sync/AuthState.hpp>

#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/SettingsSegmentedRow.hpp>
#include <DesignSystem/SettingsTextFieldRow.hpp>
#include <DesignSystem/SettingsToggleRow.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// The name the on-device engine goes by in the pane.
const QString kOnDeviceEngine = QStringLiteral("On-device Whisper");

// Reads the bytes as UTF-8, so model strings pass through here before they reach a widget.
QString text(const std::string &value) { return QString::fromStdString(value); }

} // namespace

// Adding a row to the holder's layout also makes the row a child of the holder, so the rows are
// deleted with it. The holder itself starts without a parent: the caller has to put it in a
// layout, group or card that takes it over. Rows appear top to bottom in list order, and hidden
// ones take up no room.
QWidget *settingsColumn(std::initializer_list<QWidget *> rows, int spacing)
{
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget *row : rows) {
        layout->addWidget(row);
    }
    return holder;
}

// Registers one callback with both sources, so the pane redraws the same way whether usage or the
// session changed. The environment is borrowed and must outlive this object, since the destructor
// calls back into it.
PaneCloudFollower::PaneCloudFollower(AppEnvironment *environment, std::function<void()> changed)
    : m_environment(environment)
{
    // Without an environment nothing is registered and both ids stay 0; the destructor makes the
    // same null test, so those ids are never handed to a removeObserver call.
    if (m_environment == nullptr) {
        return;
    }
    m_cloudObserver = m_environment->cloud().addObserver(changed);
    m_authObserver = m_environment->authState().addObserver(changed);
    const auto &session = m_environment->authState().session();
    // Asks for usage only when there is a session to ask with and no figure is held yet. The
    // completion callback is empty because the pane redraws through the cloud observer registered
    // above.
    if (session && !m_environment->cloud().usage()) {
        m_environment->cloud().refreshUsage(*session, [] {});
    }
}

// The callback points into the pane, so it has to be withdrawn before the pane's widgets go.
// SpeechPane declares its follower as the last member, which makes it the first one destroyed,
// ahead of the model and the child widgets.
PaneCloudFollower::~PaneCloudFollower()
{
    if (m_environment != nullptr) {
        m_environment->cloud().removeObserver(m_cloudObserver);
        m_environment->authState().removeObserver(m_authObserver);
    }
}

bool PaneCloudFollower::isSignedIn() const
{
    return m_environment != nullptr && m_environment->authState().isSignedIn();
}

// An empty result covers both a missing environment and usage that has not been fetched; callers
// that need to tell them apart also look at isSignedIn.
std::optional<CloudUsage> PaneCloudFollower::usage() const
{
    return m_environment != nullptr ? m_environment->cloud().usage() : std::nullopt;
}

// Wraps a text field row with an error line beneath it. Edits go out through onEdit as the user
// types, and onSave runs only when the row commits, so typing alone never saves.
SavedTextRow::SavedTextRow(const QString &title, std::optional<QString> caption,
                           const QString &placeholder, TesmarField::Kind kind,
                           std::function<void(std::string)> onEdit, std::function<void()> onSave,
                           QWidget *parent)
    : QWidget(parent),
      m_row(new SettingsTextFieldRow(title, std::move(caption), placeholder, kind)),
      m_error(SettingsPane::label(QString(), SayveloType::caption(), SayveloColor::recording, true))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_row);
    layout->addWidget(m_error);
    m_error->setObjectName(QStringLiteral("saveError"));
    // A hidden label is skipped by the layout, so the row is no taller until a save fails and show
    // makes the label visible.
    m_error->hide();
    connect(m_row, &SettingsTextFieldRow::textChanged, this,
            [this, onEdit = std::move(onEdit)](const QString &value) {
                // Text set by show is not an edit. Without this test, a model that reports a
                // change would have its own value sent straight back to it through onEdit.
                if (!m_showing) {
                    onEdit(value.toStdString());
                }
            });
    m_row->setOnCommit(std::move(onSave));
}

// Takes an argument and so hides QWidget::show() for calls made on a SavedTextRow; use setVisible
// to make the row itself appear or disappear.
void SavedTextRow::show(const SavedText &value)
{
    // Restores the earlier value when the function returns, so the flag cannot stay set and
    // silence later typing.
    const QScopedValueRollback showing(m_showing, true);
    m_row->setText(text(value.text));
    // The committed value is set apart from the text because they differ while an edit is unsaved:
    // with "abc" stored and "abcd" typed, the row shows "abcd" and still knows "abc" is what was
    // saved.
    m_row->setCommittedValue(text(value.committed));
    m_error->setVisible(value.error.has_value());
    m_error->setText(value.error ? QStringLiteral("Not saved: %1").arg(text(*value.error))
                                 : QString());
}

// Builds both faces of the pane once, Cloud Mode and Local Mode, and leaves it to showValues to
// choose which parts are visible. Widgets come first, then the connections, then the first
// showValues, and last the sources that can trigger further ones, because showValues uses nearly
// every widget pointer without a null test.
SpeechPane::SpeechPane(SettingsContext &context, QWidget *parent)
    : SettingsPane(parent), m_context(context), m_model(context.settings, context.worker)
{
    // Cloud Mode: a notice and the month's usage, nothing to edit.
    auto *heading = SettingsPane::label(QStringLiteral("\u2601  Sayvelo Cloud \u00b7 Whisper"),
                                        SayveloType::bodyEmph(), SayveloColor::ink);
    // Starts empty and is allowed to wrap; showValues fills it from the follower's usage and
    // sign-in state.
    m_usage = SettingsPane::label(QString(), SayveloType::caption(), SayveloColor::muted, true);
    m_usage->setObjectName(QStringLiteral("usageLine"));
    m_cloudGroup = new SettingsGroup(
        QStringLiteral("Transcription"),
        QStringLiteral("Cloud Mode is on \u2014 Sayvelo manages the transcription provider. "
                       "Switch to Local Mode in the sidebar to use Groq, %1 or whisper.cpp.")
            .arg(kOnDeviceEngine),
        SettingsPane::card(settingsColumn({heading, new HairlineDivider, m_usage})));
    addGroup(m_cloudGroup);

    // Local Mode.
    auto *source = new SettingsSegmentedRow(
        QStringLiteral("Source"), QStringLiteral(" "),
        {{QStringLiteral("cloud"), QStringLiteral("Cloud")},
         {QStringLiteral("local"), QStringLiteral("Local")}});
    m_source = source->picker();
    m_source->setObjectName(QStringLiteral("source"));
    // The row is created with a single space as its caption, and showValues writes the real
    // sentence once the mode is known. The lookup goes by object name and gives null if no such
    // label exists, which is why showValues tests it.
    m_sourceCaption = source->findChild<QLabel *>(QStringLiteral("rowCaption"));

    auto *service = new SettingsSegmentedRow(QStringLiteral("Service"), std::nullopt,
                                             {{QStringLiteral("openai"), QStringLiteral("OpenAI")},
                                              {QStringLiteral("groq"), QStringLiteral("Groq")}});
    m_service = service->picker();
    m_service->setObjectName(QStringLiteral("service"));
    const QString keyCaption = QStringLiteral("Stored securely in your desktop keyring.");
    // The OpenAI and Groq rows edit and save the same model value, the key of the selected
    // provider. They are separate widgets because title and placeholder differ, and showValues
    // keeps only one of them visible.
    m_openAIKey = new SavedTextRow(
        QStringLiteral("OpenAI API key"), keyCaption, QStringLiteral("sk-\u2026"),
        TesmarField::Kind::Secure, [this](std::string value) { m_model.editAPIKey(std::move(value)); },
        [this] { m_model.saveAPIKey(); });
    m_groqKey = new SavedTextRow(
        QStringLiteral("Groq API key"), keyCaption, QStringLiteral("gsk_\u2026"),
        TesmarField::Kind::Secure, [this](std::string value) { m_model.editAPIKey(std::move(value)); },
        [this] { m_model.saveAPIKey(); });
    m_openAIKey->setObjectName(QStringLiteral("openAIKey"));
    m_groqKey->setObjectName(QStringLiteral("groqKey"));
    m_cloudProviderGroup = new SettingsGroup(QStringLiteral("Cloud provider"), std::nullopt,
                                             settingsColumn({service, m_openAIKey, m_groqKey}));

    auto *streamingRow =
        new SettingsToggleRow(QStringLiteral("Enable streaming transcription"), std::nullopt);
    m_streaming = streamingRow->toggle();
    m_streaming->setObjectName(QStringLiteral("streaming"));
    auto *streamingProvider = new SettingsSegmentedRow(
        QStringLiteral("Streaming provider"), std::nullopt,
        {{QStringLiteral("deepgram"), QStringLiteral("Deepgram")},
         {QStringLiteral("assemblyai"), QStringLiteral("AssemblyAI")}});
    // The whole row is kept as well as its picker, so that turning streaming off hides the title
    // together with the choices.
    m_streamingProviderRow = streamingProvider;
    m_streamingProvider = streamingProvider->picker();
    m_streamingProvider->setObjectName(QStringLiteral("streamingProvider"));
    // Unlike the two provider keys above, each streaming key has its own edit and save calls, so
    // both can hold text at the same time.
    m_deepgramKey = new SavedTextRow(
        QStringLiteral("Deepgram API key"), std::nullopt, QStringLiteral("\u2026"),
        TesmarField::Kind::Secure,
        [this](std::string value) { m_model.editDeepgramKey(std::move(value)); },
        [this] { m_model.saveDeepgramKey(); });
    m_assemblyAIKey = new SavedTextRow(
        QStringLiteral("AssemblyAI API key"), std::nullopt, QStringLiteral("\u2026"),
        TesmarField::Kind::Secure,
        [this](std::string value) { m_model.editAssemblyAIKey(std::move(value)); },
        [this] { m_model.saveAssemblyAIKey(); });
    m_deepgramKey->setObjectName(QStringLiteral("deepgramKey"));
    m_assemblyAIKey->setObjectName(QStringLiteral("assemblyAIKey"));
    m_streamingGroup = new SettingsGroup(
        QStringLiteral("Streaming"),
        QStringLiteral("Streaming sends audio to a live transcription service (Deepgram, "
                       "AssemblyAI) and shows partial text as you speak. Batch mode transcribes "
                       "after you release the key."),
        settingsColumn({streamingRow, streamingProvider, m_deepgramKey, m_assemblyAIKey}));

    auto *engine = new SettingsSegmentedRow(
        QStringLiteral("Engine"), std::nullopt,
        {{QStringLiteral("whisperKit"), kOnDeviceEngine},
         {QStringLiteral("whisperCpp"), QStringLiteral("whisper.cpp")}});
    // The first string of each segment is the value passed to the model and compared in
    // showValues; the second is only its label. Renaming a label is harmless, while changing
    // "whisperKit" here alone would break the comparison there.
    m_engine = engine->picker();
    m_engine->setObjectName(QStringLiteral("engine"));
    m_whisperModel = new SettingsTextFieldRow(
        QStringLiteral("Model"),
        QStringLiteral("e.g. openai_whisper-base, openai_whisper-large-v3-turbo"),
        QStringLiteral("openai_whisper-base"), TesmarField::Kind::Plain);
    m_whisperCppBinary =
        new SettingsTextFieldRow(QStringLiteral("whisper-cli binary"), std::nullopt,
                                 QStringLiteral("/path/to/whisper-cli"), TesmarField::Kind::Plain);
    m_whisperCppModel =
        new SettingsTextFieldRow(QStringLiteral("GGML model file"), std::nullopt,
                                 QStringLiteral("/path/to/ggml-base.bin"), TesmarField::Kind::Plain);
    m_whisperModel->setObjectName(QStringLiteral("whisperModel"));
    m_whisperCppBinary->setObjectName(QStringLiteral("whisperCppBinary"));
    m_whisperCppModel->setObjectName(QStringLiteral("whisperCppModel"));
    m_localEngineGroup = new SettingsGroup(
        QStringLiteral("Local engine"), std::nullopt,
        settingsColumn({engine, m_whisperModel, m_whisperCppBinary, m_whisperCppModel}));

    // Groups stand 16 pixels apart, while rows inside a group keep the default 8. Holding all
    // Local Mode groups in one panel lets a single setVisible call switch them together.
    m_localPanel = settingsColumn({new SettingsGroup(QStringLiteral("Transcription mode"), std::nullopt,
                                             settingsColumn({source})),
                           m_cloudProviderGroup, m_streamingGroup, m_localEngineGroup},
                          16);
    addGroup(m_localPanel);

    // The handlers below pass user choices to the model and ignore signals raised while showValues
    // is setting the controls, so displaying a stored value does not write it again.
    connect(m_source, &TesmarSegmentedPicker::selectionChanged, this, [this](const QVariant &v) {
        if (!m_showing) m_model.setMode(v.toString().toStdString());
    });
    connect(m_service, &TesmarSegmentedPicker::selectionChanged, this, [this](const QVariant &v) {
        if (!m_showing) m_model.setProvider(v.toString().toStdString());
    });
    connect(m_streaming, &TesmarToggle::isOnChanged, this, [this](bool on) {
        if (!m_showing) m_model.setStreamingEnabled(on);
    });
    connect(m_streamingProvider, &TesmarSegmentedPicker::selectionChanged, this,
            [this](const QVariant &v) {
                if (!m_showing) m_model.setStreamingProvider(v.toString().toStdString());
            });
    connect(m_engine, &TesmarSegmentedPicker::selectionChanged, this, [this](const QVariant &v) {
        if (!m_showing) m_model.setEngine(v.toString().toStdString());
    });
    // The engine fields count their own text as saved: only Return writes them.
    const std::pair<SettingsTextFieldRow *, void (SpeechPaneModel::*)(std::string)> edits[] = {
        {m_whisperModel, &SpeechPaneModel::editWhisperModel},
        {m_whisperCppBinary, &SpeechPaneModel::editWhisperCppBinary},
        {m_whisperCppModel, &SpeechPaneModel::editWhisperCppModel},
    };
    // Each lambda keeps its own copy of the member pointer, because the array is gone once the
    // constructor returns.
    for (const auto &[row, edit] : edits) {
        connect(row, &SettingsTextFieldRow::textChanged, this,
                [this, edit](const QString &value) {
                    if (!m_showing) {
                        (m_model.*edit)(value.toStdString());
                    }
                });
    }
    // Typing only updates the edited text in the model through the edit calls above; these commit
    // calls are the separate step that keeps it.
    m_whisperModel->setOnCommit([this] { m_model.commitWhisperModel(); });
    m_whisperCppBinary->setOnCommit([this] { m_model.commitWhisperCppBinary(); });
    m_whisperCppModel->setOnCommit([this] { m_model.commitWhisperCppModel(); });

    // Gives the controls a consistent state from the model's initial values before anything is
    // loaded.
    showValues();
    // Set before load, so that a change reported by the load reaches the controls.
    m_model.setOnChanged([this] { showValues(); });
    m_model.load();
    // Created last because its callback runs showValues, which needs the finished widgets.
    m_cloud = std::make_unique<PaneCloudFollower>(context.environment, [this] { showValues(); });
}

// Redraws the whole pane from the model and the follower, whatever changed, so callers need not
// say what did. For mode "cloud", provider "groq", streaming on and streaming provider
// "assemblyai", it shows the Groq key, the streaming provider row and the AssemblyAI key, and
// hides the OpenAI key, the Deepgram key and the local engine group.
void SpeechPane::showValues()
{
    const auto &values = m_model.values();
    // Covers every setter below; a setter placed above this line could report its change to the
    // model as a user edit.
    const QScopedValueRollback showing(m_showing, true);
    // The follower does not exist yet during the constructor's first call, which therefore counts
    // as signed out with no usage.
    const bool signedIn = m_cloud && m_cloud->isSignedIn();
    const std::optional<CloudUsage> usage = m_cloud ? m_cloud->usage() : std::nullopt;
    m_usage->setText(text(speechUsageLine(usage, signedIn)));
    // Exactly one of the two faces is visible, depending on cloudMode. The controls below are
    // still filled while the panel is hidden, so they are current when it appears.
    m_cloudGroup->setVisible(values.cloudMode);
    m_localPanel->setVisible(!values.cloudMode);

    // Any mode other than "cloud" is treated as local, so the local engine group appears for an
    // unknown value too.
    const bool cloudSource = values.mode == "cloud";
    m_source->setSelection(text(values.mode));
    if (m_sourceCaption != nullptr) {
        m_sourceCaption->setText(
            cloudSource ? QStringLiteral("Audio is sent to the cloud provider for transcription.")
                        : QStringLiteral("Audio is transcribed locally on this computer \u2014 no "
                                         "network round-trip."));
    }
    m_cloudProviderGroup->setVisible(cloudSource);
    m_streamingGroup->setVisible(cloudSource);
    m_localEngineGroup->setVisible(!cloudSource);

    // Any provider other than "groq" falls to the OpenAI row. There is one apiKey value for both,
    // so it is given only to the row of the selected provider.
    const bool groq = values.provider == "groq";
    m_service->setSelection(text(values.provider));
    m_openAIKey->setVisible(!groq);
    m_groqKey->setVisible(groq);
    (groq ? m_groqKey : m_openAIKey)->show(values.apiKey);

    m_streaming->setOn(values.streamingEnabled);
    const bool deepgram = values.streamingProvider == "deepgram";
    m_streamingProvider->setSelection(text(values.streamingProvider));
    // The provider choice and its key matter only with streaming on; with it off, all three rows
    // are hidden whatever the provider is.
    m_streamingProviderRow->setVisible(values.streamingEnabled);
    m_deepgramKey->setVisible(values.streamingEnabled && deepgram);
    m_assemblyAIKey->setVisible(values.streamingEnabled && !deepgram);
    // Both keys are filled even when hidden, since each has its own value and error.
    m_deepgramKey->show(values.deepgramKey);
    m_assemblyAIKey->show(values.assemblyAIKey);

    // The on-device engine needs only a model name, the other one a binary and a model file, so
    // one field or two are visible.
    const bool onDevice = values.engine == "whisperKit";
    m_engine->setSelection(text(values.engine));
    m_whisperModel->setVisible(onDevice);
    m_whisperCppBinary->setVisible(!onDevice);
    m_whisperCppModel->setVisible(!onDevice);
    m_whisperModel->setText(text(values.whisperModel));
    m_whisperCppBinary->setText(text(values.whisperCppBinary));
    m_whisperCppModel->setText(text(values.whisperCppModel));
}

} // namespace sayvelo
