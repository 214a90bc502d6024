// The card.
#include "DesignSystem/SayveloCard.hpp"
#include "DesignSystem/Radii.hpp"

namespace sayvelo {

// Hands the card fill, the card radius and the caller's padding to SurfaceWidget.
SayveloCard::SayveloCard(double padding, QWidget *parent)
    : SurfaceWidget(cardFill(), Radii::card, padding, parent)
{
}

} // namespace sayvelo
