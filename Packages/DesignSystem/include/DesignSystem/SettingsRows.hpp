// The four row shapes of the settings panes: drop-down, switch, segments and text field.
#pragma once

#include "DesignSystem/PickerOption.hpp"
#include "DesignSystem/TesmarField.hpp"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace sayvelo {

class PillButton;
class TesmarMenuPicker;
class TesmarSegmentedPicker;
class TesmarToggle;

/// The title ("rowTitle", body text in ink) with a drop-down of at most 260 pixels at its
/// trailing end, and an optional caption ("rowCaption", small muted text that wraps) under
/// them. The rows hold no settings logic: the pane reads and writes the control's value.
/// Main thread only; owned by its Qt parent.
class SettingsPickerRow : public QWidget {
    Q_OBJECT
public:
    SettingsPickerRow(const QString &title, std::optional<QString> caption, PickerOptions options,
                      QWidget *parent = nullptr);
    TesmarMenuPicker *picker() const { return m_picker; }

private:
    TesmarMenuPicker *m_picker;
};

/// The title with a switch at its trailing end (at least 8 pixels apart; the switch is named
/// by the title for assistive technologies), and an optional caption under them.
/// Main thread only; owned by its Qt parent.
class SettingsToggleRow : public QWidget {
    Q_OBJECT
public:
    SettingsToggleRow(const QString &title, std::optional<QString> caption,
                      QWidget *parent = nullptr);
    TesmarToggle *toggle() const { return m_toggle; }

private:
    TesmarToggle *m_toggle;
};

/// The title, the segmented control under it, and an optional caption.
/// Main thread only; owned by its Qt parent.
class SettingsSegmentedRow : public QWidget {
    Q_OBJECT
public:
    SettingsSegmentedRow(const QString &title, std::optional<QString> caption,
                         PickerOptions options, QWidget *parent = nullptr);
    TesmarSegmentedPicker *picker() const { return m_picker; }

private:
    TesmarSegmentedPicker *m_picker;
};

/// The title, a styled field with a "Save" pill after it while an edit is pending, and an
/// optional caption. The row is dirty while the text differs from the committed value; only a
/// dirty row with a commit action shows "Save". Without a committed value the row counts its
/// current text as committed. Return in the field runs the commit action, dirty or not. A
/// secure row masks its text and cleans every change with `sanitizeSecureInput()`; a plain row
/// never rewrites its text. Main thread only; owned by its Qt parent.
class SettingsTextFieldRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
public:
    SettingsTextFieldRow(const QString &title, std::optional<QString> caption,
                         const QString &placeholder, TesmarField::Kind kind,
                         QWidget *parent = nullptr);

    QString text() const;
    /// Emits `textChanged` only when the text changes.
    void setText(const QString &text);
    std::optional<QString> committedValue() const { return m_committed; }
    /// The value the caller saved last; absent means "whatever the field holds".
    void setCommittedValue(std::optional<QString> value);
    /// The action "Save" and Return run; an empty function removes both.
    void setOnCommit(std::function<void()> onCommit);

    bool isDirty() const;
    bool isSaveShown() const;
    TesmarField *field() const { return m_field; }
    PillButton *saveButton() const { return m_save; }

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    void onFieldTextChanged(const QString &text);
    void commit();
    void refreshSave();

    TesmarField *m_field;
    PillButton *m_save;
    std::optional<QString> m_committed;
    std::function<void()> m_onCommit;
};

} // namespace sayvelo
