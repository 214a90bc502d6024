/*
 * Turns the current state of three permissions into cards and routes a card's button to the
 * matching request. Nothing is kept between calls, so a caller must build the cards again to see a
 * change.
 */
#include "Onboarding/PermissionCards.hpp"

#include "Permissions/PermissionsCoordinator.hpp"

namespace sayvelo {

std::vector<PermissionCard> permissionCards(PermissionsCoordinator &permissions)
{
    using Authorization = MicDiagnostics::Authorization;
    // Only `Authorized` counts as granted; with any other microphone status the card keeps its
    // button.
    const auto microphone = permissions.microphoneStatus();
    const bool accessibility = permissions.accessibilityTrusted();
    const bool inputMonitoring = permissions.inputMonitoringGranted();
    return {
        {PermissionCapability::Microphone, "Microphone",
         "Used to capture your voice while dictating.", microphone == Authorization::Authorized},
        {PermissionCapability::Accessibility, "Accessibility",
         "Lets Sayvelo paste transcribed text at your cursor.", accessibility},
        {PermissionCapability::InputMonitoring, "Input Monitoring",
         "Enables the global hotkey so you can dictate from any app.", inputMonitoring},
    };
}

void requestPermission(PermissionsCoordinator &permissions, PermissionCapability capability)
{
    // There is no default case, so compilers can warn when a new capability is not handled here.
    switch (capability) {
    case PermissionCapability::Microphone:
        permissions.requestMicrophone([](bool) {});
        return;
    case PermissionCapability::Accessibility:
        permissions.promptAccessibility();
        return;
    case PermissionCapability::InputMonitoring:
        permissions.requestInputMonitoring();
        return;
    }
}

} // namespace sayvelo
