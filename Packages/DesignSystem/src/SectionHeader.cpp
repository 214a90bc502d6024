// The section header.
#include "DesignSystem/SectionHeader.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "LabelStyle.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Stacks a serif title over an optional small caption, each label with its own font and colour.
// Without a caption no label is added, so no blank line or gap remains under the title.
SectionHeader::SectionHeader(const QString &title, std::optional<QString> caption, QWidget *parent)
    : QWidget(parent)
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto *titleLabel = makeLabel(title, systemFont(18, QFont::DemiBold, FontDesign::Serif),
                                 SayveloColor::ink, this);
    titleLabel->setObjectName(QStringLiteral("sectionTitle"));
    stack->addWidget(titleLabel);
    // Tests for presence, not content: an empty string still gets its label.
    if (caption) {
        auto *captionLabel = makeLabel(*caption, systemFont(11), SayveloColor::muted, this);
        captionLabel->setObjectName(QStringLiteral("sectionCaption"));
        stack->addWidget(captionLabel);
    }
}

} // namespace sayvelo
