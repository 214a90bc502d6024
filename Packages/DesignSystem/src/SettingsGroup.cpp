// The settings group.
#include "DesignSystem/SettingsGroup.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "LabelStyle.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Stacks an optional title, the caller's content and an optional footnote, 12 apart. Absent parts
// and a null content are skipped and take no space. Adding the content to the layout makes this
// widget its parent.
SettingsGroup::SettingsGroup(std::optional<QString> title, std::optional<QString> footnote,
                             QWidget *content, QWidget *parent)
    : QWidget(parent), m_content(content)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    if (title) {
        QFont font = systemFont(14, QFont::DemiBold);
        // Absolute spacing adds the same 0.3 to each letter, whatever the font size.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
        auto *label = makeLabel(*title, font, SayveloColor::ink, this);
        label->setObjectName(QStringLiteral("groupTitle"));
        stack->addWidget(label);
    }
    if (content)
        stack->addWidget(content);
    if (footnote) {
        auto *label = makeLabel(*footnote, footnoteFont(), SayveloColor::mutedSoft, this);
        label->setObjectName(QStringLiteral("groupFootnote"));
        // Long footnotes make the group taller instead of wider.
        label->setWordWrap(true);
        stack->addWidget(label);
    }
}

} // namespace sayvelo
