// The General pane's groups.
#include "Settings/GeneralPane.hpp"

#include <Settings/SettingsContext.hpp>

#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsSegmentedRow.hpp>
#include <DesignSystem/SettingsToggleRow.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>
#include <DesignSystem/TesmarToggle.hpp>

#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds the groups of general preferences and keeps their controls in step with the pane's model.
// The constructor creates the rows, stores a pointer to each row's control and connects the
// controls to the model's setters. A user's edit goes from a control's signal to its setter; a
// change reported by the model comes back through `showValues`, which sets the theme and the six
// toggles. `m_showing` keeps the two directions apart: it is true while `showValues` runs, and the
// signal handlers do nothing during that time.
QWidget *column(std::initializer_list<QWidget *> rows)
{
    // The holder has no parent yet, so the caller must pass it to something that takes it over.
    // `addWidget` makes the rows its children, and they are deleted with it.
    auto *holder = new QWidget;
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget *row : rows) {
        layout->addWidget(row);
    }
    return holder;
}

} // namespace

GeneralPane::GeneralPane(SettingsContext &context, QWidget *parent)
    : SettingsPane(parent), m_model(context.settings, context.worker)
{
    // The lower-case strings are the values `showValues` selects by, so they must match the
    // strings the model keeps in `values.theme`; the capitalised ones are only shown.
    auto *theme = new SettingsSegmentedRow(
        QStringLiteral("Theme"), QStringLiteral("Use the system appearance, or force light or dark."),
        {{QStringLiteral("system"), QStringLiteral("System")},
         {QStringLiteral("light"), QStringLiteral("Light")},
         {QStringLiteral("dark"), QStringLiteral("Dark")}});
    m_theme = theme->picker();
    m_theme->setObjectName(QStringLiteral("theme"));
    addGroup(new SettingsGroup(QStringLiteral("Appearance"), std::nullopt, column({theme})));

    // Builds one row and writes its toggle through the `toggle` reference, which sets the member
    // pointer while the group is being put together. All six pointers must be set before the
    // connections and `showValues` below, which use them.
    auto toggleRow = [](const char *title, const char *caption, const char *name,
                        TesmarToggle *&toggle) {
        auto *row = new SettingsToggleRow(QString::fromUtf8(title), QString::fromUtf8(caption));
        toggle = row->toggle();
        toggle->setObjectName(QString::fromUtf8(name));
        return row;
    };
    addGroup(new SettingsGroup(
        QStringLiteral("Sound"), std::nullopt,
        column({toggleRow("Dictation sounds", "Play a subtle chime when recording starts and ends.",
                          "audioCues", m_audioCues),
                toggleRow("Pause media during dictation",
                          "Temporarily pause Spotify / Music / YouTube while you dictate.",
                          "pauseMedia", m_pauseMedia)})));
    addGroup(new SettingsGroup(
        QStringLiteral("Clipboard"), std::nullopt,
        column({toggleRow("Auto-paste transcribed text",
                          "After transcribing, paste the result (Ctrl+V) into the foreground app.",
                          "autoPaste", m_autoPaste),
                toggleRow("Keep transcription on clipboard",
                          "Leave the transcribed text on the clipboard so you can paste it again.",
                          "keepInClipboard", m_keepInClipboard)})));
    addGroup(new SettingsGroup(
        QStringLiteral("Window"), std::nullopt,
        column({toggleRow("Auto-hide dictation overlay",
                          "Tuck the floating chip away between sessions.", "autoHide", m_autoHide),
                toggleRow("Launch Sayvelo at login",
                          "Persisted today; autostart registration wires up in a later pass.",
                          "launchAtLogin", m_launchAtLogin)})));

    // Any signal raised while `showValues` sets the picker is dropped here; otherwise displaying a
    // loaded theme would be stored as though the user had chosen it.
    connect(m_theme, &TesmarSegmentedPicker::selectionChanged, this,
            [this](const QVariant &value) {
                if (!m_showing) {
                    m_model.setTheme(value.toString().toStdString());
                }
            });
    connect(m_audioCues, &TesmarToggle::isOnChanged, this,
            [this](bool on) { if (!m_showing) m_model.setAudioCues(on); });
    connect(m_pauseMedia, &TesmarToggle::isOnChanged, this,
            [this](bool on) { if (!m_showing) m_model.setPauseMedia(on); });
    connect(m_autoPaste, &TesmarToggle::isOnChanged, this,
            [this](bool on) { if (!m_showing) m_model.setAutoPaste(on); });
    connect(m_keepInClipboard, &TesmarToggle::isOnChanged, this,
            [this](bool on) { if (!m_showing) m_model.setKeepInClipboard(on); });
    connect(m_autoHide, &TesmarToggle::isOnChanged, this,
            [this](bool on) { if (!m_showing) m_model.setAutoHide(on); });
    connect(m_launchAtLogin, &TesmarToggle::isOnChanged, this,
            [this](bool on) { if (!m_showing) m_model.setLaunchAtLogin(on); });

    showValues();
    // Registered before `load`, so that a change the load reports reaches the controls. The call
    // above has already filled them with the values the model starts with.
    m_model.setOnChanged([this] { showValues(); });
    m_model.load();
}

// Safe to repeat, since it only copies the model into the controls. The rollback guard puts back
// the earlier value of `m_showing` on leaving: in a nested call that is true, so the outer call
// stays guarded to its end.
void GeneralPane::showValues()
{
    const auto &values = m_model.values();
    // Showing stored values is not a change by the user: nothing is written back.
    const QScopedValueRollback showing(m_showing, true);
    m_theme->setSelection(QString::fromStdString(values.theme));
    // A new toggle needs an entry here as well as a connection in the constructor; without the
    // entry it would not show its stored value.
    const std::pair<TesmarToggle *, bool> toggles[] = {
        {m_audioCues, values.audioCues},   {m_pauseMedia, values.pauseMedia},
        {m_autoPaste, values.autoPaste},   {m_keepInClipboard, values.keepInClipboard},
        {m_autoHide, values.autoHide},     {m_launchAtLogin, values.launchAtLogin},
    };
    for (const auto &[toggle, on] : toggles) {
        toggle->setOn(on);
    }
}

} // namespace sayvelo
