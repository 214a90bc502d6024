// The Privacy pane's groups and permission rows.
#include "Settings/PrivacyPane.hpp"

#include <Permissions/PermissionsCoordinator.hpp>
#include <Settings/SettingsContext.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsPickerRow.hpp>
#include <DesignSystem/SettingsToggleRow.hpp>
#include <DesignSystem/StatusBadge.hpp>
#include <DesignSystem/TesmarMenuPicker.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace sayvelo {

// Builds the telemetry, retention and permission groups and ties their controls to the model.
// Edits travel from a control's signal into the model; values come back through showValues, which
// raises m_showing so that filling a control is not taken for an edit. The permission rows take a
// separate path: each tick of the coordinator makes showPermissions rebuild them from the model.
// Both callbacks are in place before load() is called, and the destructor takes the tick callback
// back.
PrivacyPane::PrivacyPane(SettingsContext &context, QWidget *parent)
    : SettingsPane(parent), m_permissions(context.permissions),
      m_model(context.settings, context.worker, context.permissions)
{
    auto *telemetry = new SettingsToggleRow(
        QStringLiteral("Share anonymous usage telemetry"),
        QStringLiteral("Helps us prioritize fixes. No transcription content, audio, or personal "
                       "data is ever sent."));
    m_telemetry = telemetry->toggle();
    m_telemetry->setObjectName(QStringLiteral("telemetry"));
    addGroup(new SettingsGroup(QStringLiteral("Privacy"), std::nullopt, telemetry));

    PickerOptions options;
    for (const auto &option : PrivacyPaneModel::retentionOptions()) {
        // The day count is stored as a qint64, the same type showValues wraps its selection in and
        // the change handler reads back.
        options.append({QVariant::fromValue<qint64>(option.days),
                        QString::fromStdString(option.label)});
    }
    auto *retentionContent = new QWidget;
    auto *retentionStack = new QVBoxLayout(retentionContent);
    retentionStack->setContentsMargins(0, 0, 0, 0);
    retentionStack->setSpacing(8);
    auto *retention = new SettingsPickerRow(QStringLiteral("Keep audio for"), std::nullopt, options);
    m_retention = retention->picker();
    m_retention->setObjectName(QStringLiteral("audioRetention"));
    retentionStack->addWidget(retention);
    auto *deleteRow = new QHBoxLayout;
    deleteRow->addStretch(1);
    auto *deleteButton = new PillButton(QStringLiteral("Delete all local audio now"),
                                        PillButton::Style::Destructive, PillButton::Size::Small);
    deleteButton->setObjectName(QStringLiteral("deleteAudio"));
    connect(deleteButton, &QAbstractButton::clicked, this, [this] { confirmDelete(); });
    deleteRow->addWidget(deleteButton);
    retentionStack->addLayout(deleteRow);
    addGroup(new SettingsGroup(QStringLiteral("Audio retention"),
                               QStringLiteral("Transcribed text is always kept locally. These "
                                              "settings only control the raw audio blobs."),
                               retentionContent));

    auto *permissions = new QWidget;
    // Kept as a member because showPermissions empties and refills this layout while the group
    // around it stays in place.
    m_permissionRows = new QVBoxLayout(permissions);
    m_permissionRows->setContentsMargins(0, 0, 0, 0);
    m_permissionRows->setSpacing(16);
    addGroup(new SettingsGroup(QStringLiteral("Permissions"), std::nullopt, permissions));

    // showValues also goes through setOn; without the m_showing check, a change signal from that
    // call would write the model's own value back to it as if the user had chosen it.
    connect(m_telemetry, &TesmarToggle::isOnChanged, this, [this](bool on) {
        if (!m_showing) {
            m_model.setTelemetry(on);
        }
    });
    // Guarded in the same way as the toggle. toLongLong gives 0 for a variant that holds no
    // number, so each option has to carry its day count.
    connect(m_retention, &TesmarMenuPicker::selectionChanged, this, [this](const QVariant &value) {
        if (!m_showing) {
            m_model.setAudioRetention(value.toLongLong());
        }
    });
    m_model.setOnChanged([this] { showValues(); });
    // The tick's number is ignored: a tick only means that the permissions should be read again.
    m_permissions.setOnTickChanged([this](std::int64_t) { showPermissions(); });
    // Fills the controls and rows from the model's starting state, so the pane has its full
    // content before load() is called.
    showValues();
    showPermissions();
    m_model.load();
}

PrivacyPane::~PrivacyPane()
{
    // The callback captures this pane, while the coordinator is only referenced and not owned; a
    // tick arriving after destruction would otherwise run on a dead object.
    m_permissions.setOnTickChanged(nullptr);
}

void PrivacyPane::showValues()
{
    // Covers both setters below and puts the earlier value back on leaving, so a nested call does
    // not lower the flag too soon.
    const QScopedValueRollback showing(m_showing, true);
    m_telemetry->setOn(m_model.telemetry());
    m_retention->setSelection(QVariant::fromValue<qint64>(m_model.audioRetention()));
}

void PrivacyPane::showPermissions()
{
    // Takes the first item until takeAt returns null, so an empty layout, as on the first call,
    // skips the loop.
    while (auto *item = m_permissionRows->takeAt(0)) {
        if (item->widget()) {
            // Deletion waits for the event loop because a rebuild may start inside a click on one
            // of these rows' own buttons, which must outlive its signal.
            item->widget()->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting the item does not delete its
        // widget, so both need their own release.
        delete item;
    }
    for (const auto &state : m_model.permissionRows()) {
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("permission_") + QString::fromStdString(state.label));
        auto *stack = new QVBoxLayout(row);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto *top = new QHBoxLayout;
        top->addWidget(label(QString::fromStdString(state.label), systemFont(13, QFont::Medium),
                             SayveloColor::ink));
        top->addStretch(1);
        auto *badge = new StatusBadge(state.granted ? QStringLiteral("Granted")
                                                    : QStringLiteral("Not granted"),
                                      state.granted ? StatusBadge::Tone::Positive
                                                    : StatusBadge::Tone::Warning);
        badge->setObjectName(QStringLiteral("badge"));
        top->addWidget(badge);
        stack->addLayout(top);
        stack->addWidget(label(QString::fromStdString(state.caption), systemFont(11),
                               SayveloColor::muted, true));
        // The note is optional; a state without one gets no empty label.
        if (state.deniedNote) {
            auto *note = label(QString::fromStdString(*state.deniedNote), systemFont(11),
                               SayveloColor::mutedSoft, true);
            note->setObjectName(QStringLiteral("deniedNote"));
            stack->addWidget(note);
        }
        // A granted row has no button, so a permission that becomes granted loses its button at
        // the next rebuild.
        if (!state.granted) {
            auto *buttonRow = new QHBoxLayout;
            buttonRow->addStretch(1);
            auto *open = new PillButton(QString::fromStdString(state.actionTitle),
                                        PillButton::Style::Secondary, PillButton::Size::Small);
            open->setObjectName(QStringLiteral("request"));
            // Copied by value for the click handler, since `state` refers to an element of a list
            // that is gone once this loop ends.
            const auto kind = state.kind;
            connect(open, &QAbstractButton::clicked, this, [this, kind] { m_model.request(kind); });
            buttonRow->addWidget(open);
            stack->addLayout(buttonRow);
        }
        m_permissionRows->addWidget(row);
    }
}

void PrivacyPane::confirmDelete()
{
    // The box lives on the stack and exec() below runs its own event loop, so ticks can still
    // rebuild the rows while the question is open.
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Delete all local audio?"),
                      QStringLiteral("Delete all local audio?"), QMessageBox::NoButton, this);
    alert.setInformativeText(QStringLiteral("Raw audio blobs captured during past dictation "
                                            "sessions will be removed. Transcribed text is kept."));
    auto *confirm = alert.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    // The reject role also makes Escape answer with Cancel.
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(static_cast<QPushButton *>(confirm));
    alert.exec();
    // Dictation audio is never kept once transcribed, so confirming has nothing to remove;
    // the history and the retention setting stay as they are.
}

} // namespace sayvelo
