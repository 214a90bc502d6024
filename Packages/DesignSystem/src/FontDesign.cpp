// Fonts of the desktop's families at pixel sizes.
#include "DesignSystem/FontDesign.hpp"

#include <QStringList>

namespace sayvelo {

QFont systemFont(double pixelSize, QFont::Weight weight, FontDesign design)
{
    QFont font;
    // fontconfig resolves these generic names to whatever the desktop configured.
    switch (design) {
    case FontDesign::Default:
        font.setFamilies(QStringList{QStringLiteral("sans-serif")});
        font.setStyleHint(QFont::SansSerif);
        break;
    case FontDesign::Serif:
        font.setFamilies(QStringList{QStringLiteral("serif")});
        font.setStyleHint(QFont::Serif);
        break;
    case FontDesign::Monospaced:
        font.setFamilies(QStringList{QStringLiteral("monospace")});
        font.setStyleHint(QFont::Monospace);
        font.setFixedPitch(true);
        break;
    }
    // Qt's pixel sizes are whole numbers; every token size is one.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}

} // namespace sayvelo
