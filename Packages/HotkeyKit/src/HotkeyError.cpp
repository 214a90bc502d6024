// User-facing texts of the hotkey failures.
#include "HotkeyKit/HotkeyError.hpp"

#include <Core/Assert.hpp>

#include <utility>

namespace sayvelo {

namespace {
// Builds the exception objects that report hotkey failures. The static factories pick a case and
// pass its detail to the constructor, which has the user-facing text composed once, when the error
// is created.
std::string messageFor(HotkeyError::Case errorCase, const std::string &detail)
{
    switch (errorCase) {
    case HotkeyError::Case::RegistrationFailed:
        return "Failed to register hotkey: " + detail;
    case HotkeyError::Case::ComboAlreadyTaken:
        return detail + " is already used by another app. Pick a different combo.";
    case HotkeyError::Case::ComboNotYetSupported:
        return "Key-combo hotkeys aren't supported in this build.";
    }
    SAYVELO_UNREACHABLE("unknown hotkey error");
}
} // namespace

// Members are initialised in declaration order, so m_message relies on m_case and m_detail being
// declared before it. It reads m_detail because the detail parameter has been moved from by then.
HotkeyError::HotkeyError(Case errorCase, std::string detail)
    : m_case(errorCase), m_detail(std::move(detail)), m_message(messageFor(m_case, m_detail))
{
}

HotkeyError HotkeyError::registrationFailed(std::string reason)
{
    return HotkeyError(Case::RegistrationFailed, std::move(reason));
}

HotkeyError HotkeyError::comboAlreadyTaken(std::string keyCombo)
{
    return HotkeyError(Case::ComboAlreadyTaken, std::move(keyCombo));
}

HotkeyError HotkeyError::comboNotYetSupported()
{
    return HotkeyError(Case::ComboNotYetSupported, {});
}

} // namespace sayvelo
