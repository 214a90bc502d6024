// The permissions step's three cards, read live from the permissions coordinator.
#pragma once

#include "Permissions/PermissionCapability.hpp"

#include <string>
#include <vector>

namespace sayvelo {

class PermissionsCoordinator;

/// One permission as the step shows it. A granted card has no button; otherwise the button
/// reads "Open Settings" when only the desktop's settings can undo a refusal, else "Request".
struct PermissionCard {
    PermissionCapability capability;
    std::string label;
    std::string why;
    bool granted = false;
    bool needsSettings = false;

    std::string buttonTitle() const { return needsSettings ? "Open Settings" : "Request"; }
};

/// Microphone, Accessibility, Input Monitoring, each asked of `permissions` now.
std::vector<PermissionCard> permissionCards(PermissionsCoordinator &permissions);

/// The card's button: asks for the permission again; a refusal opens the settings page. The
/// answer is not used: the coordinator's tick redraws the cards.
void requestPermission(PermissionsCoordinator &permissions, PermissionCapability capability);

} // namespace sayvelo
