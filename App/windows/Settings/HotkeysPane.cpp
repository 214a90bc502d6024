// The Hotkeys pane's groups.
#include "Settings/HotkeysPane.hpp"

#include "Settings/HotkeyPicker.hpp"

#include <Settings/SettingsContext.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/SettingsSegmentedRow.hpp>
#include <DesignSystem/TesmarSegmentedPicker.hpp>

#include <QLabel>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace sayvelo {

// Connects the hotkey picker and the mode control to the pane's model, which makes the decisions.
// A chosen key goes from the picker's model to `applyPickerSelection`, and a chosen mode goes to
// `setMode`. The model's change callback then runs `showValues`, which sets the picker, its error,
// the Fn note, the mode and the caption together. `m_showing` stops a mode set by `showValues`
// from being written back. The callbacks are in place before `load`, so that what it reports is
// shown.
HotkeysPane::HotkeysPane(SettingsContext &context, QWidget *parent)
    : SettingsPane(parent), m_model(context.settings, context.worker, context.applyHotkey)
{
    auto *hotkeyContent = new QWidget;
    auto *hotkeyStack = new QVBoxLayout(hotkeyContent);
    hotkeyStack->setContentsMargins(0, 0, 0, 0);
    hotkeyStack->setSpacing(12);
    m_picker = new HotkeyPicker(hotkeyContent);
    hotkeyStack->addWidget(m_picker);
    m_fnNote = card(label(
        QStringLiteral("Heads up: on many keyboards Fn is handled by the keyboard itself and never "
                       "reaches the desktop. If Sayvelo doesn't respond when you press Fn, pick a "
                       "right-side modifier or a key combination instead."),
        systemFont(11), SayveloColor::muted, true));
    m_fnNote->setObjectName(QStringLiteral("fnNote"));
    hotkeyStack->addWidget(m_fnNote);
    addGroup(new SettingsGroup(QStringLiteral("Dictation hotkey"),
                               QStringLiteral("Press and hold (or tap) this key anywhere on your "
                                              "desktop to dictate. Changes take effect "
                                              "immediately."),
                               hotkeyContent));

    auto *modeContent = new QWidget;
    auto *modeStack = new QVBoxLayout(modeContent);
    modeStack->setContentsMargins(0, 0, 0, 0);
    modeStack->setSpacing(4);
    m_mode = new SettingsSegmentedRow(QStringLiteral("Mode"), std::nullopt,
                                      {{QStringLiteral("push"), QStringLiteral("Push-to-talk")},
                                       {QStringLiteral("tap"), QStringLiteral("Tap to toggle")}});
    m_mode->picker()->setObjectName(QStringLiteral("mode"));
    modeStack->addWidget(m_mode);
    m_modeCaption = label({}, systemFont(11), SayveloColor::muted, true);
    m_modeCaption->setObjectName(QStringLiteral("modeCaption"));
    modeStack->addWidget(m_modeCaption);
    addGroup(new SettingsGroup(QStringLiteral("Activation"), std::nullopt, modeContent));

    // The key shown in the end is the pane model's: `showValues` sets the picker's selection from
    // `m_model.hotkey()`, whatever was chosen in the picker.
    m_picker->model().setOnSelect([this](const std::string &raw) {
        m_model.applyPickerSelection(raw);
    });
    // Handles only changes made by the user; those that `showValues` causes while `m_showing` is
    // true are skipped.
    connect(m_mode->picker(), &TesmarSegmentedPicker::selectionChanged, this,
            [this](const QVariant &value) {
                if (!m_showing) {
                    m_model.setMode(value.toString().toStdString());
                }
            });
    m_model.setOnChanged([this] { showValues(); });
    showValues();
    m_model.load();
}

HotkeysPane::~HotkeysPane()
{
    // A key still staged reaches the model while it lives.
    m_picker->model().hide();
    // The picker is a child widget, so Qt deletes it after this pane's members are gone. The
    // callback uses `m_model` through `this` and must be cleared before that.
    m_picker->model().setOnSelect(nullptr);
}

// Tests the card's own hidden flag, so the answer is the same whether or not the pane is on
// screen.
QWidget *HotkeysPane::fnNote() const { return m_fnNote->isHidden() ? nullptr : m_fnNote; }

QString HotkeysPane::modeCaption() const { return m_modeCaption->text(); }

// Copies the model into all the controls at once, so the key, its error and the note cannot come
// from different states. The guard restores the earlier `m_showing` on every way out.
void HotkeysPane::showValues()
{
    const QScopedValueRollback showing(m_showing, true);
    m_picker->model().setSelection(m_model.hotkey());
    m_picker->model().setErrorMessage(m_model.pickerError());
    m_fnNote->setVisible(m_model.showsFnNote());
    m_mode->picker()->setSelection(QString::fromStdString(m_model.mode()));
    m_modeCaption->setText(QString::fromStdString(m_model.modeCaption()));
}

} // namespace sayvelo
