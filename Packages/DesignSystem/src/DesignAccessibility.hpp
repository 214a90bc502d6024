// How assistive technologies see the custom-painted controls.
#pragma once

namespace sayvelo {

/// Registers (once per process) the descriptions of the switch (a check box with an "on" or
/// "off" value), the drop-down (a combo box whose value is the chosen label) and the segmented
/// control (a tab list whose value is the chosen label). Main thread only.
void installDesignAccessibility();

} // namespace sayvelo
