// Where the user goes to change a refused permission.
#pragma once

#include "Permissions/PermissionCapability.hpp"

namespace sayvelo {

/// Opens the desktop's settings page for one permission, when the desktop has one. Never throws
/// and never waits for the page; main thread only.
class PrivacySettingsOpener {
public:
    virtual ~PrivacySettingsOpener() = default;
    virtual void open(PermissionCapability capability) = 0;
};

} // namespace sayvelo
