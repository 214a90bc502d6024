// The settings rows.
#include "DesignSystem/SettingsRows.hpp"
#include "DesignSystem/PillButton.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/SayveloType.hpp"
#include "DesignSystem/SecureInputSanitizer.hpp"
#include "DesignSystem/TesmarMenuPicker.hpp"
#include "DesignSystem/TesmarSegmentedPicker.hpp"
#include "DesignSystem/TesmarToggle.hpp"
#include "LabelStyle.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds settings rows on one frame: a vertical stack with a title, a control and an optional
// caption. The picker, toggle and segmented rows only assemble widgets. The text field row also
// keeps state: its Save pill depends on the committed value, the commit callback and the field's
// current text, and a change to any of them leads to refreshSave(). Committing just runs the
// callback; the owner then reports the stored value through setCommittedValue(), which hides the
// pill once it matches the text.
QVBoxLayout *rowStack(QWidget *row, int spacing)
{
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

QLabel *titleLabel(const QString &title, QWidget *row)
{
    auto *label = makeLabel(title, SayveloType::body(), SayveloColor::ink, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    return label;
}

// Called last by each row, as the stack shows items in the order they are added. Without a caption
// nothing is added, not even spacing.
void addCaption(QVBoxLayout *stack, const std::optional<QString> &caption, QWidget *row)
{
    if (!caption)
        return;
    auto *label = makeLabel(*caption, footnoteFont(), SayveloColor::mutedSoft, row);
    label->setObjectName(QStringLiteral("rowCaption"));
    // Long captions wrap and push the next row down; they are never cut.
    label->setWordWrap(true);
    stack->addWidget(label);
}

} // namespace

SettingsPickerRow::SettingsPickerRow(const QString &title, std::optional<QString> caption,
                                     PickerOptions options, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 6);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(titleLabel(title, this));
    line->addStretch(1);
    m_picker = new TesmarMenuPicker(std::move(options), 260, this);
    m_picker->setAccessibleName(title);
    // Equal factors split the spare width between the stretch and the picker.
    line->addWidget(m_picker, 1);
    stack->addLayout(line);
    addCaption(stack, caption, this);
}

SettingsToggleRow::SettingsToggleRow(const QString &title, std::optional<QString> caption,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 6);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(titleLabel(title, this));
    // Takes the spare width and so pushes the toggle to the right edge. The 8 is a preferred
    // width, not a minimum, because this policy may shrink.
    line->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_toggle = new TesmarToggle(title, this);
    line->addWidget(m_toggle);
    stack->addLayout(line);
    addCaption(stack, caption, this);
}

SettingsSegmentedRow::SettingsSegmentedRow(const QString &title, std::optional<QString> caption,
                                           PickerOptions options, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 8);
    stack->addWidget(titleLabel(title, this));
    m_picker = new TesmarSegmentedPicker(std::move(options), this);
    // The title label is a separate widget, so the control needs its own accessible name.
    m_picker->setAccessibleName(title);
    stack->addWidget(m_picker);
    addCaption(stack, caption, this);
}

SettingsTextFieldRow::SettingsTextFieldRow(const QString &title, std::optional<QString> caption,
                                           const QString &placeholder, TesmarField::Kind kind,
                                           QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 6);
    stack->addWidget(titleLabel(title, this));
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
    // Hidden explicitly, because isSaveShown() reads that flag and refreshSave() has not run yet.
    m_save->hide();
    line->addWidget(m_save);
    stack->addLayout(line);
    addCaption(stack, caption, this);

    connect(m_field, &QLineEdit::textChanged, this, &SettingsTextFieldRow::onFieldTextChanged);
    // Return commits even while the pill is hidden.
    connect(m_field, &QLineEdit::returnPressed, this, &SettingsTextFieldRow::commit);
    connect(m_save, &QAbstractButton::clicked, this, &SettingsTextFieldRow::commit);
}

QString SettingsTextFieldRow::text() const
{
    return m_field->text();
}

// QLineEdit::setText moves the cursor and drops the undo history, so equal text is left alone.
// Different text passes through onFieldTextChanged(), as typing does.
void SettingsTextFieldRow::setText(const QString &text)
{
    if (text != m_field->text())
        m_field->setText(text);
}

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

// Without a committed value the row is not dirty, whatever is typed. An empty string does count as
// a value.
bool SettingsTextFieldRow::isDirty() const
{
    return m_committed && *m_committed != m_field->text();
}

// Asks for the pill's own hidden flag; isVisible() would also be false while the window is not
// shown.
bool SettingsTextFieldRow::isSaveShown() const
{
    return !m_save->isHidden();
}

void SettingsTextFieldRow::onFieldTextChanged(const QString &text)
{
    if (m_field->kind() == TesmarField::Kind::Secure) {
        const QString clean = sanitizeSecureInput(text);
        if (clean != text) {
            // Runs this handler again with the clean text, which then stays as it is.
            m_field->setText(clean);
            // The nested call has already refreshed the pill and emitted the clean text; going on
            // would emit the raw text after it.
            return;
        }
    }
    refreshSave();
    Q_EMIT textChanged(text);
}

void SettingsTextFieldRow::commit()
{
    if (m_onCommit)
        m_onCommit();
}

void SettingsTextFieldRow::refreshSave()
{
    // With a callback set and "a" committed, typing "ab" shows the pill and going back to "a"
    // hides it.
    m_save->setVisible(m_onCommit && isDirty());
}

} // namespace sayvelo
