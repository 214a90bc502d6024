// User-facing texts of the paste failures.
#include "TextInjectionKit/TextInjectionError.hpp"

#include <Core/Assert.hpp>

namespace sayvelo {

// Gives each failure case a fixed text; these are string literals, so the pointer outlives the
// error.
const char *TextInjectionError::userMessage() const
{
    switch (m_case) {
    case Case::AccessibilityDenied:
        return "Sayvelo needs Accessibility permission to paste at your cursor.";
    case Case::CgEventCreationFailed:
        return "Couldn't create keystroke event.";
    case Case::EmptyText:
        return "Nothing to paste.";
    }
    // Reached only when m_case holds none of the values above.
    SAYVELO_UNREACHABLE("unknown text injection error");
}

} // namespace sayvelo
