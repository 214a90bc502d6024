// Pieces every settings row shares.
#include "SettingsRowParts.hpp"
#include "DesignSystem/SayveloColor.hpp"
#include "DesignSystem/SayveloType.hpp"
#include "LabelStyle.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

QVBoxLayout *rowStack(QWidget *row, int spacing)
{
    auto *stack = new QVBoxLayout(row);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    return stack;
}

QLabel *rowTitle(const QString &title, QWidget *row)
{
    auto *label = makeLabel(title, SayveloType::body(), SayveloColor::ink, row);
    label->setObjectName(QStringLiteral("rowTitle"));
    return label;
}

void addRowCaption(QVBoxLayout *stack, const std::optional<QString> &caption, QWidget *row)
{
    if (!caption)
        return;
    auto *label = makeLabel(*caption, footnoteFont(), SayveloColor::mutedSoft, row);
    label->setObjectName(QStringLiteral("rowCaption"));
    // Long captions wrap and push the next row down; they are never cut.
    label->setWordWrap(true);
    stack->addWidget(label);
}

} // namespace sayvelo
