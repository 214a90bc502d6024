// The desktop's font families and how the type tokens build a font from them.
#pragma once

#include <QFont>

namespace sayvelo {

/// Which of the desktop's families a font uses: fontconfig's sans-serif, serif or monospace.
enum class FontDesign { Default, Serif, Monospaced };

/// A font of the desktop's family for `design` at `pixelSize` device-independent pixels and
/// `weight`. Sizes are always pixel sizes, so text keeps the layout's proportions whatever the
/// screen's DPI. Main thread only (fonts resolve through the GUI's font database).
QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal,
                 FontDesign design = FontDesign::Default);

} // namespace sayvelo
