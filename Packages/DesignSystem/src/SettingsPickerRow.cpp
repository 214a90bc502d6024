// A settings row with a drop-down.
#include "DesignSystem/SettingsPickerRow.hpp"
#include "DesignSystem/TesmarMenuPicker.hpp"
#include "SettingsRowParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Puts a title and a drop-down on one line, with an optional caption below.
SettingsPickerRow::SettingsPickerRow(const QString &title, std::optional<QString> caption,
                                     PickerOptions options, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 6);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(rowTitle(title, this));
    line->addStretch(1);
    m_picker = new TesmarMenuPicker(std::move(options), 260, this);
    // The visible title is a separate label, so the picker needs the name for screen readers.
    m_picker->setAccessibleName(title);
    // Shares the spare width with the stretch before it, both having factor 1.
    line->addWidget(m_picker, 1);
    stack->addLayout(line);
    addRowCaption(stack, caption, this);
}

} // namespace sayvelo
