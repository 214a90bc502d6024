// A settings row with a switch.
#include "DesignSystem/SettingsToggleRow.hpp"
#include "DesignSystem/TesmarToggle.hpp"
#include "SettingsRowParts.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Puts a title and a switch on one line, with an optional caption below. The toggle gets the title
// too, next to the visible label.
SettingsToggleRow::SettingsToggleRow(const QString &title, std::optional<QString> caption,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *stack = rowStack(this, 6);
    auto *line = new QHBoxLayout;
    line->setSpacing(12);
    line->addWidget(rowTitle(title, this));
    // Fills the width between title and toggle; it prefers 8 but may shrink below that.
    line->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_toggle = new TesmarToggle(title, this);
    line->addWidget(m_toggle);
    stack->addLayout(line);
    addRowCaption(stack, caption, this);
}

} // namespace sayvelo
