// A one-pixel line in a colour, for the popovers' and steps' separators.
#pragma once

class QWidget;

namespace sayvelo {

class ColorToken;

/// A widget one pixel high that fills its width with `color`. Main thread only; the caller
/// parents it.
QWidget *filledLine(const ColorToken &color);

} // namespace sayvelo
