// The System pane's groups.
#include "Settings/SystemPane.hpp"

#include <App/AppPlatform.hpp>
#include <Settings/SettingsContext.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/SettingsToggleRow.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QScopedValueRollback>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds the System pane's version, hardware and diagnostics groups and connects their controls.
// The version text, the state of the update button and the processor details are read once, during
// construction; only the logging toggle follows later changes. A click on that toggle goes to the
// model, and the model's change callback sets the toggle in turn, with m_showing keeping the
// second step from being taken for a click. The callback has to be in place before the model
// loads. The log viewer is looked up afresh on each click.
QFont footnote()
{
    QFont font = systemFont(11);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The model decides which viewers are acceptable and with which arguments; this function supplies
// the lookup and starts the one chosen.
void openLogViewer()
{
    const auto viewer = SystemPaneModel::findLogViewer([](const std::string &program) {
        // Searches the executable path and returns an empty string when the program is not there,
        // which the next line turns into nullopt to tell the model it is not installed.
        const QString path = QStandardPaths::findExecutable(QString::fromStdString(program));
        return path.isEmpty() ? std::nullopt : std::optional<std::string>(path.toStdString());
    });
    // With no viewer found, the click starts nothing; the group's caption names a terminal command
    // that shows the same journal.
    if (!viewer) {
        return;
    }
    QStringList arguments;
    // Each argument stays a separate list entry, so one containing spaces still arrives as a
    // single argument.
    for (const auto &argument : viewer->arguments) {
        arguments << QString::fromStdString(argument);
    }
    // A fixed program and argument list, never a shell.
    QProcess::startDetached(QString::fromStdString(viewer->program), arguments);
}

} // namespace

// The model takes its settings and worker from the context, and the update button keeps a
// reference to the context's updater, so these must outlive the pane.
SystemPane::SystemPane(SettingsContext &context, QWidget *parent)
    : SettingsPane(parent), m_model(context.settings, context.worker)
{
    // Version
    auto *versionGroup = new QWidget;
    auto *versionStack = new QVBoxLayout(versionGroup);
    versionStack->setContentsMargins(0, 0, 0, 0);
    versionStack->setSpacing(8);
    auto *versionRow = new QWidget;
    auto *row = new QHBoxLayout(versionRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(QStringLiteral("Sayvelo"), systemFont(13, QFont::Medium), SayveloColor::ink));
    auto *version = label(QString::fromStdString(context.versionLine), systemFont(11), SayveloColor::muted);
    version->setObjectName(QStringLiteral("versionLine"));
    texts->addWidget(version);
    row->addLayout(texts);
    row->addStretch(1);
    auto *check = new PillButton(QStringLiteral("Check for updates"), PillButton::Style::Secondary,
                                 PillButton::Size::Small);
    check->setObjectName(QStringLiteral("checkForUpdates"));
    // Without a feed the button stays visible but cannot be clicked, and the notice added further
    // down says why.
    check->setEnabled(context.isUpdateFeedConfigured);
    // Captures the updater itself by reference rather than the context. Passing the pane as the
    // receiver ends the connection when the pane is destroyed.
    connect(check, &QAbstractButton::clicked, this, [&updater = context.updater] {
        updater.checkForUpdates();
    });
    row->addWidget(check, 0, Qt::AlignVCenter);
    versionStack->addWidget(card(versionRow));
    // The notice sits below the card in the same group, and is not created at all when a feed is
    // configured.
    if (!context.isUpdateFeedConfigured) {
        auto *notice = label(QStringLiteral("Automatic updates are off in this build: no update "
                                            "feed address is configured."),
                             footnote(), SayveloColor::mutedSoft, true);
        notice->setObjectName(QStringLiteral("updatesOffNotice"));
        versionStack->addWidget(notice);
    }
    addGroup(new SettingsGroup(QStringLiteral("Version"), std::nullopt, versionGroup));

    // Hardware
    const auto hardware = SystemPaneModel::currentHardware();
    auto *hardwareRow = new QWidget;
    auto *hardwareLayout = new QHBoxLayout(hardwareRow);
    hardwareLayout->setContentsMargins(0, 0, 0, 0);
    hardwareLayout->setSpacing(12);
    auto *icon = new QLabel;
    // Drawn for the pixel ratio in force while the pane is being built, so the icon is sharp on a
    // scaled display.
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("cpu"), 22, SayveloColor::muted,
                                       devicePixelRatioF()));
    hardwareLayout->addWidget(icon, 0, Qt::AlignVCenter);
    auto *hardwareTexts = new QVBoxLayout;
    hardwareTexts->setSpacing(2);
    auto *processor = label(QString::fromStdString(hardware.title), systemFont(13, QFont::Medium),
                            SayveloColor::ink, true);
    processor->setObjectName(QStringLiteral("processorName"));
    hardwareTexts->addWidget(processor);
    hardwareTexts->addWidget(
        label(QString::fromStdString(hardware.note), footnote(), SayveloColor::muted, true));
    // The stretch factor gives the texts all the width left by the icon, which the wrapping labels
    // need to break their lines late.
    hardwareLayout->addLayout(hardwareTexts, 1);
    addGroup(new SettingsGroup(QStringLiteral("Hardware"), std::nullopt,
                               card(hardwareRow)));

    // Diagnostics
    auto *diagnostics = new QWidget;
    auto *diagnosticsStack = new QVBoxLayout(diagnostics);
    diagnosticsStack->setContentsMargins(0, 0, 0, 0);
    diagnosticsStack->setSpacing(8);
    auto *logging = new SettingsToggleRow(
        QStringLiteral("Verbose debug logging"),
        QStringLiteral("Records detailed pipeline traces. Persisted today; consumers wire up in a "
                       "follow-up."));
    // Only the toggle inside the row is kept, because the model callback below has to set it.
    m_debugLogging = logging->toggle();
    m_debugLogging->setObjectName(QStringLiteral("debugLogging"));
    diagnosticsStack->addWidget(logging);
    auto *viewerRow = new QHBoxLayout;
    viewerRow->addStretch(1);
    auto *openViewer = new PillButton(QStringLiteral("Open Log Viewer"),
                                      PillButton::Style::Secondary, PillButton::Size::Small);
    openViewer->setObjectName(QStringLiteral("openLogViewer"));
    connect(openViewer, &QAbstractButton::clicked, this, [] { openLogViewer(); });
    viewerRow->addWidget(openViewer);
    diagnosticsStack->addLayout(viewerRow);
    addGroup(new SettingsGroup(
        QStringLiteral("Diagnostics"),
        QStringLiteral("Sayvelo writes to the systemd journal under the identifier sayvelo. Use "
                       "the desktop's log viewer (GNOME Logs or KSystemLog) to inspect, or "
                       "`journalctl --user -t sayvelo -f` from a terminal."),
        diagnostics));

    // Forwards only changes made by the user; those made by the model callback below arrive with
    // m_showing set and are dropped.
    connect(m_debugLogging, &TesmarToggle::isOnChanged, this, [this](bool on) {
        if (!m_showing) {
            m_model.setDebugLogging(on);
        }
    });
    // The rollback clears the flag again on leaving the callback, so the next click is forwarded.
    m_model.setOnChanged([this] {
        const QScopedValueRollback showing(m_showing, true);
        m_debugLogging->setOn(m_model.debugLogging());
    });
    // Comes after both connections, so a loaded value finds its way to the toggle without being
    // stored again.
    m_model.load();
}

} // namespace sayvelo
