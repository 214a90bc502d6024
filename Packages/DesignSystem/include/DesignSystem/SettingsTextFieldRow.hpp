// A settings row with a text field and a "Save" pill.
#pragma once

#include "DesignSystem/TesmarField.hpp"

#include <QWidget>

#include <functional>
#include <optional>

namespace sayvelo {

class PillButton;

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
