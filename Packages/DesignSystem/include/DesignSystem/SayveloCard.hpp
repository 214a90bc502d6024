// The raised card that groups content on a page.
#pragma once

#include "DesignSystem/Spacing.hpp"
#include "DesignSystem/SurfaceWidget.hpp"

namespace sayvelo {

/// A card: 14-pixel continuous corners, the regular glass tint over the thinnest material,
/// the glass border and the card shadow, with `padding` pixels around its content.
/// Main thread only; owned by its Qt parent.
class SayveloCard : public SurfaceWidget {
    Q_OBJECT
public:
    explicit SayveloCard(double padding = Spacing::l, QWidget *parent = nullptr);
};

} // namespace sayvelo
