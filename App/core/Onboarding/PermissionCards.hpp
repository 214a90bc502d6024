// The permissions step's three cards, read live from the permissions coordinator.
#pragma once

#include "Permissions/PermissionCapability.hpp"

#include <string>
#include <vector>

namespace sayvelo {

class PermissionsCoordinator;

/// One permission as the step shows it. A granted card has no button; otherwise the button
/// reads as the Privacy pane's does. Only the microphone has a settings program to open (the
/// desktop's sound settings); Accessibility and Input Monitoring are properties of the X
/// display that no settings app changes, so their button asks the display again.
struct PermissionCard {
    PermissionCapability capability;
    std::string label;
    std::string why;
    bool granted = false;

    std::string buttonTitle() const
    {
        return capability == PermissionCapability::Microphone ? "Open Sound Settings"
                                                              : "Check Again";
    }
};

/// Microphone, Accessibility, Input Monitoring, each asked of `permissions` now.
std::vector<PermissionCard> permissionCards(PermissionsCoordinator &permissions);

/// The card's button: asks for the permission again; a refused microphone opens the sound
/// settings. The answer is not used: the coordinator's tick redraws the cards.
void requestPermission(PermissionsCoordinator &permissions, PermissionCapability capability);

} // namespace sayvelo
