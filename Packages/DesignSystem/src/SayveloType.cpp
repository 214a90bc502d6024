// Both type scales.
#include "DesignSystem/SayveloType.hpp"
#include "DesignSystem/FontDesign.hpp"
#include "DesignSystem/Typography.hpp"

namespace sayvelo {

// Defines the fonts of two type scales on top of systemFont(). SayveloType holds the sizes,
// weights and designs, while Typography forwards to it, so a size changed there reaches both
// scales.
QFont SayveloType::caption()
{
    return systemFont(11);
}
QFont SayveloType::captionEmph()
{
    return systemFont(11, QFont::DemiBold);
}
QFont SayveloType::body()
{
    return systemFont(13);
}
QFont SayveloType::bodyEmph()
{
    return systemFont(13, QFont::DemiBold);
}
QFont SayveloType::mono()
{
    return systemFont(11, QFont::Normal, FontDesign::Monospaced);
}
QFont SayveloType::title()
{
    return systemFont(15, QFont::DemiBold, FontDesign::Serif);
}
QFont SayveloType::titleLarge()
{
    return systemFont(20, QFont::DemiBold, FontDesign::Serif);
}
QFont SayveloType::display()
{
    return systemFont(28, QFont::Normal, FontDesign::Serif);
}
QFont SayveloType::displayLarge()
{
    return systemFont(34, QFont::Normal, FontDesign::Serif);
}
// An alias: changing titleLarge() changes this font too.
QFont SayveloType::hand()
{
    return titleLarge();
}
// Follows display(), and so has its normal weight where hand() is demi-bold.
QFont SayveloType::handLarge()
{
    return display();
}

QFont Typography::caption()
{
    return SayveloType::caption();
}
QFont Typography::body()
{
    return SayveloType::body();
}
QFont Typography::title()
{
    return SayveloType::title();
}
QFont Typography::titleLarge()
{
    return SayveloType::titleLarge();
}
// Size 11, from mono(), although body() is 13.
QFont Typography::bodyMono()
{
    return SayveloType::mono();
}

} // namespace sayvelo
