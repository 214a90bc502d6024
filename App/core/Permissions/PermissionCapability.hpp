// The three operating-system permissions the application needs.
#pragma once

namespace sayvelo {

/// Recording (microphone), sending the paste keystroke (accessibility) and watching modifier
/// keys everywhere (input monitoring), in that order.
enum class PermissionCapability { Microphone, Accessibility, InputMonitoring };

} // namespace sayvelo
