// The LLMs pane's groups.
#include "Settings/LLMsPane.hpp"

#include "Settings/SpeechPane.hpp"

#include <App/AppEnvironment.hpp>
#include <Settings/SettingsContext.hpp>
#include <Sync/AuthState.hpp>

#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/SettingsPickerRow.hpp>
#include <DesignSystem/SettingsTextFieldRow.hpp>
#include <DesignSystem/SettingsToggleRow.hpp>
#include <DesignSystem/StatusBadge.hpp>
#include <DesignSystem/TesmarMenuPicker.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Shows one of two sets of controls, depending on `cloudMode`: a card with the plan and usage, or
// the user's own provider, model, credential and post-processing settings. The constructor builds
// both sets, and `showValues` switches between them and fills them. Edits go from the rows to
// `m_model`, whose change callback runs `showValues`; the cloud follower runs it too, since the
// badge and the usage line depend on the sign-in and the usage it holds. `m_showing` keeps values
// being displayed from being taken for edits.
QString text(const std::string &value) { return QString::fromStdString(value); }

} // namespace

// Creates the widgets first, then the connections, then the first display and the load. The order
// matters because `showValues` uses the widgets without checking most of them for null.
LLMsPane::LLMsPane(SettingsContext &context, QWidget *parent)
    : SettingsPane(parent), m_context(context), m_model(context.settings, context.worker)
{
    // Cloud Mode: the fixed models, the plan and the month's usage.
    auto *heading = new QWidget;
    // Kept as a member because `showValues` adds the plan badge later. The stretch added below
    // comes before it and pushes it to the right edge.
    m_cloudHeading = new QHBoxLayout(heading);
    m_cloudHeading->setContentsMargins(0, 0, 0, 0);
    m_cloudHeading->addWidget(SettingsPane::label(QStringLiteral("\u2601  Sayvelo Cloud"),
                                                  SayveloType::bodyEmph(), SayveloColor::ink));
    m_cloudHeading->addStretch(1);
    m_usage = SettingsPane::label(QString(), SayveloType::caption(), SayveloColor::muted, true);
    m_usage->setObjectName(QStringLiteral("usageLine"));
    m_cloudGroup = new SettingsGroup(
        QStringLiteral("Chat assistant"),
        QStringLiteral("Cloud Mode is on \u2014 Sayvelo manages the chat provider and model. "
                       "Switch to Local Mode in the sidebar to use your own API keys."),
        SettingsPane::card(settingsColumn(
            {heading, new HairlineDivider,
             SettingsPane::label(
                 QStringLiteral("Model: gpt-4.1-mini (chat), Whisper-1 (transcription)"),
                 SayveloType::caption(), SayveloColor::muted, true),
             m_usage})));
    addGroup(m_cloudGroup);

    // Local Mode.
    PickerOptions providers;
    // The same table supplies this menu and the credential rows below, so a new provider gets
    // both. Its tag is the value compared with `values.provider`.
    for (const auto &provider : llmProviders()) {
        providers.append({QString::fromUtf8(provider.tag), QString::fromUtf8(provider.label)});
    }
    auto *providerRow = new SettingsPickerRow(QStringLiteral("Provider"), std::nullopt, providers);
    m_provider = providerRow->picker();
    m_provider->setObjectName(QStringLiteral("provider"));
    m_modelRow = new SettingsTextFieldRow(QStringLiteral("Model"), QStringLiteral(" "),
                                          QString(), TesmarField::Kind::Plain);
    m_modelRow->setObjectName(QStringLiteral("model"));
    // The row is built with a single space as its caption, and `showValues` writes the provider's
    // hint into that label. `findChild` returns null if no label has this name, which is why the
    // pointer is checked there.
    m_modelHint = m_modelRow->findChild<QLabel *>(QStringLiteral("rowCaption"));

    auto *credentials = new QWidget;
    auto *credentialStack = new QVBoxLayout(credentials);
    credentialStack->setContentsMargins(0, 0, 0, 0);
    credentialStack->setSpacing(4);
    // Builds a row for each provider once; `showValues` then leaves only the selected provider's
    // row visible.
    for (const auto &provider : llmProviders()) {
        const std::string tag = provider.tag;
        // The local provider needs an address and not a key, so its field is plain and has an
        // example address, while the others use the secure kind.
        const bool local = tag == "local";
        auto *row = new SavedTextRow(
            QString::fromUtf8(provider.credentialTitle),
            local ? std::optional(QStringLiteral(
                        "Point at llama.cpp's llama-server, LM Studio, Ollama, or vLLM \u2014 "
                        "anything that speaks the OpenAI chat-completions API."))
                  : std::nullopt,
            local ? QStringLiteral("http://127.0.0.1:8080/v1/chat/completions")
                  : QStringLiteral("\u2026"),
            local ? TesmarField::Kind::Plain : TesmarField::Kind::Secure,
            [this](std::string value) {
                // The model receives the text without a provider. That works because the only row
                // a user can type in is the selected provider's.
                m_model.editCredential(std::move(value));
                // The endpoint warning is worked out from the address, so the pane is refreshed
                // after each edit of it. The other providers have no such warning.
                if (m_model.values().provider == "local") {
                    showValues();
                }
            },
            [this] { m_model.saveCredential(); });
        row->setObjectName(QStringLiteral("credential_") + text(tag));
        credentialStack->addWidget(row);
        m_credentials.emplace(tag, row);
    }
    m_endpointWarning =
        SettingsPane::label(QString(), SayveloType::caption(), SayveloColor::recording, true);
    m_endpointWarning->setObjectName(QStringLiteral("endpointWarning"));
    credentialStack->addWidget(m_endpointWarning);

    auto *cleanUp = new SettingsToggleRow(
        QStringLiteral("Clean up transcriptions with the LLM"),
        QStringLiteral("Off by default. Adds 1\u20133s of latency per dictation depending on the "
                       "provider."));
    m_postProcessing = cleanUp->toggle();
    m_postProcessing->setObjectName(QStringLiteral("postProcessing"));

    m_localPanel = settingsColumn(
        {new SettingsGroup(QStringLiteral("Chat assistant"),
                           QStringLiteral("Powers the chat window (Ctrl+N \u2192 Chat). The same "
                                          "provider runs the optional dictation post-processing "
                                          "below."),
                           settingsColumn({providerRow, m_modelRow})),
         new SettingsGroup(QStringLiteral("API key"),
                           QStringLiteral("Stored in your desktop keyring \u2014 never written to "
                                          "disk in plaintext."),
                           credentials),
         new SettingsGroup(QStringLiteral("Dictation post-processing"),
                           QStringLiteral("Optional. After every dictation, send the raw "
                                          "transcription through the chat-assistant provider "
                                          "above for punctuation, casing, and light cleanup."),
                           settingsColumn({cleanUp}))},
        16);
    addGroup(m_localPanel);

    // Like the two handlers after it, this one passes on only the user's changes, not those made
    // by `showValues`.
    connect(m_provider, &TesmarMenuPicker::selectionChanged, this, [this](const QVariant &v) {
        if (!m_showing) m_model.setProvider(v.toString().toStdString());
    });
    connect(m_modelRow, &SettingsTextFieldRow::textChanged, this, [this](const QString &value) {
        if (!m_showing) m_model.editModel(value.toStdString());
    });
    // Typing calls only `editModel`; `commitModel` waits until the row reports that the edit is
    // finished.
    m_modelRow->setOnCommit([this] { m_model.commitModel(); });
    connect(m_postProcessing, &TesmarToggle::isOnChanged, this, [this](bool on) {
        if (!m_showing) m_model.setPostProcessing(on);
    });

    // The follower does not exist yet, so this first display treats the user as signed out and has
    // no usage to show.
    showValues();
    m_model.setOnChanged([this] { showValues(); });
    m_model.load();
    // Comes last because its callback needs the finished widgets. Should the callback run while
    // the follower is still being constructed, `m_cloud` is null and `showValues` allows for that.
    m_cloud = std::make_unique<PaneCloudFollower>(context.environment, [this] { showValues(); });
}

// Brings together the model's values and the follower's sign-in and usage, so either source can
// call it after a change.
void LLMsPane::showValues()
{
    const auto &values = m_model.values();
    const QScopedValueRollback showing(m_showing, true);
    const bool signedIn = m_cloud && m_cloud->isSignedIn();
    const std::optional<CloudUsage> usage = m_cloud ? m_cloud->usage() : std::nullopt;
    const PlanBadge badge = llmPlanBadge(usage, signedIn);
    // The badge gets its text when it is constructed, so a new label needs a new widget; with the
    // same label the old one stays. Deleting a widget also takes it out of its layout, and on the
    // first run `m_badge` is null and the delete does nothing.
    if (m_badge == nullptr || m_badge->text() != text(badge.label)) {
        delete m_badge;
        m_badge = new StatusBadge(text(badge.label), badge.positive ? StatusBadge::Tone::Positive
                                                                    : StatusBadge::Tone::Neutral);
        m_badge->setObjectName(QStringLiteral("planBadge"));
        m_cloudHeading->addWidget(m_badge);
    }
    m_usage->setText(text(llmUsageLine(usage, signedIn)));
    // The two calls use opposite conditions, so one set is shown and the other hidden.
    m_cloudGroup->setVisible(values.cloudMode);
    m_localPanel->setVisible(!values.cloudMode);

    // Null if the table has no such provider; the hint is then left empty.
    const auto *provider = llmProvider(values.provider);
    m_provider->setSelection(text(values.provider));
    m_modelRow->setText(text(values.model));
    // The placeholder is visible only while the field is empty, and so names the provider's
    // default model when none has been entered.
    m_modelRow->field()->setPlaceholderText(text(llmDefaultModel(values.provider)));
    if (m_modelHint != nullptr) {
        m_modelHint->setText(provider ? QString::fromUtf8(provider->modelHint) : QString());
    }
    // With "local" selected, the row tagged "local" is shown and all the others are hidden. A
    // provider without a row hides them all.
    for (const auto &[tag, row] : m_credentials) {
        row->setVisible(tag == values.provider);
    }
    if (const auto *credential = m_model.credential()) {
        // `at` throws for a tag that has no row, so the model may return a credential only for a
        // provider in the table.
        m_credentials.at(values.provider)->show(*credential);
    }
    // Checks the address as it stands in the model, edits included. For any other provider there
    // is no warning, and the label is hidden and emptied.
    const auto warning = values.provider == "local"
                             ? llmEndpointWarning(values.localEndpoint.text)
                             : std::nullopt;
    m_endpointWarning->setVisible(warning.has_value());
    m_endpointWarning->setText(warning ? text(*warning) : QString());
    m_postProcessing->setOn(values.postProcessing);
}

} // namespace sayvelo
