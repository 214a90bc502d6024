// A settings row with a text field and a "Save" pill.
#include "DesignSystem/SettingsTextFieldRow.hpp"
#include "DesignSystem/PillButton.hpp"
#include "DesignSystem/SecureInputSanitizer.hpp"
#include "SettingsRowParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Builds a row with a text field and a Save pill that shows while there is something to commit.
// Typing and setText() both reach onFieldTextChanged(), which cleans Secure input, updates the
// pill and then emits textChanged(). Return or a click runs the callback, and the owner answers
// with setCommittedValue().
SettingsTextFieldRow::SettingsTextFieldRow(const QString &title, std::optional<QString> caption,
                                           const QString &placeholder, TesmarField::Kind kind,
                                           QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 6);
    stack->addWidget(rowTitle(title, this));
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    m_field = new TesmarField(kind, this);
    m_field->setObjectName(QStringLiteral("rowField"));
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(title);
    line->addWidget(m_field, 1);
    m_save = new PillButton(QStringLiteral("Save"), PillButton::Style::Primary,
                            PillButton::Size::Small, this);
    m_save->setObjectName(QStringLiteral("rowSave"));
    // The starting state until a setter or a text change calls refreshSave().
    m_save->hide();
    line->addWidget(m_save);
    stack->addLayout(line);
    addRowCaption(stack, caption, this);

    connect(m_field, &QLineEdit::textChanged, this, &SettingsTextFieldRow::onFieldTextChanged);
    connect(m_field, &QLineEdit::returnPressed, this, &SettingsTextFieldRow::commit);
    connect(m_save, &QAbstractButton::clicked, this, &SettingsTextFieldRow::commit);
}

QString SettingsTextFieldRow::text() const
{
    return m_field->text();
}

void SettingsTextFieldRow::setText(const QString &text)
{
    if (text != m_field->text())
        m_field->setText(text);
}

// Leaves the field's text alone; only the comparison behind the pill changes.
void SettingsTextFieldRow::setCommittedValue(std::optional<QString> value)
{
    m_committed = std::move(value);
    refreshSave();
}

void SettingsTextFieldRow::setOnCommit(std::function<void()> onCommit)
{
    m_onCommit = std::move(onCommit);
    refreshSave();
}

bool SettingsTextFieldRow::isDirty() const
{
    return m_committed && *m_committed != m_field->text();
}

bool SettingsTextFieldRow::isSaveShown() const
{
    return !m_save->isHidden();
}

void SettingsTextFieldRow::onFieldTextChanged(const QString &text)
{
    if (m_field->kind() == TesmarField::Kind::Secure) {
        // A Secure field given "1. abc" is set to "abc", and listeners hear of "abc" only.
        const QString clean = sanitizeSecureInput(text);
        if (clean != text) {
            // Runs this handler again with the clean text, which then stays as it is.
            m_field->setText(clean);
            return;
        }
    }
    // Runs before the signal, so listeners find the pill up to date.
    refreshSave();
    Q_EMIT textChanged(text);
}

// Checks for a callback but not for isDirty(), so Return may commit an unchanged value.
void SettingsTextFieldRow::commit()
{
    if (m_onCommit)
        m_onCommit();
}

void SettingsTextFieldRow::refreshSave()
{
    // Both conditions matter: without a callback the pill would have nothing to run.
    m_save->setVisible(m_onCommit && isDirty());
}

} // namespace sayvelo
