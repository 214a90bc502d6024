// Texts of the microphone authorization.
#include "AudioKit/MicDiagnostics.hpp"

#include <Core/Assert.hpp>

#include <array>

namespace sayvelo {

// Maps each authorization to a fixed text and back. The reverse lookup compares with the forward
// one's texts, so the two directions cannot drift apart.
std::string_view rawValue(MicDiagnostics::Authorization authorization)
{
    using A = MicDiagnostics::Authorization;
    switch (authorization) {
    case A::Authorized:
        return "authorized";
    case A::Denied:
        return "denied";
    case A::Restricted:
        return "restricted";
    case A::NotDetermined:
        return "notDetermined";
    case A::Unknown:
        return "unknown";
    }
    SAYVELO_UNREACHABLE("unknown authorization");
}

std::optional<MicDiagnostics::Authorization> authorizationFromRawValue(std::string_view text)
{
    using A = MicDiagnostics::Authorization;
    // A new enumerator must be added here as well as to the switch, or its text would parse as
    // nullopt.
    for (A candidate : {A::Authorized, A::Denied, A::Restricted, A::NotDetermined, A::Unknown}) {
        if (rawValue(candidate) == text) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace sayvelo
