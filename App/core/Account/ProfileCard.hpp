// What the profile popover shows of the signed-in account: avatar letters, name and address.
#pragma once

#include <SyncKit/AuthSession.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The popover's header. Plain value; any thread.
struct ProfileHeader {
    /// Empty shows the person symbol.
    std::string initials;
    std::string firstLine;
    std::string secondLine;
    /// The first line may wrap only in the signed-out face.
    bool signedIn = false;
    friend bool operator==(const ProfileHeader &, const ProfileHeader &) = default;
};

namespace ProfileCard {

/// The name shown for an address: the part before the first "@" (the whole address when it has
/// no non-empty piece), split at full stops without empty pieces, each piece capitalised and
/// joined with spaces. Pure; any thread.
std::string displayName(std::string_view email);

/// The header for a session: its name and address when it has an address (an empty one
/// included), else "Signed out" and the sign-in hint. Pure; any thread.
ProfileHeader header(const std::optional<AuthSession> &session);

/// "v" followed by the version.
std::string versionLine(std::string_view version);

} // namespace ProfileCard

} // namespace sayvelo
