// A settings row with a segmented control.
#include "DesignSystem/SettingsSegmentedRow.hpp"
#include "DesignSystem/TesmarSegmentedPicker.hpp"
#include "SettingsRowParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Stacks a title, a segmented control on its own line and an optional caption, 8 apart. The picker
// is also given the title as its accessible name, because the visible label is a separate widget.
SettingsSegmentedRow::SettingsSegmentedRow(const QString &title, std::optional<QString> caption,
                                           PickerOptions options, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 8);
    stack->addWidget(rowTitle(title, this));
    m_picker = new TesmarSegmentedPicker(std::move(options), this);
    m_picker->setAccessibleName(title);
    stack->addWidget(m_picker);
    addRowCaption(stack, caption, this);
}

} // namespace sayvelo
