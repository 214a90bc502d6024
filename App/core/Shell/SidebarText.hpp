// The texts the sidebar derives from the account, the cloud plan and the sync status.
#pragma once

#include "App/AccountServices.hpp"

#include <SyncKit/SyncStatus.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The avatar's letters from an e-mail address: empty without an address; otherwise the part
/// before the first "@" (the first non-empty piece between at signs), split at full stops
/// without empty pieces: two or more pieces give the first character of each of the first two,
/// fewer give the first two characters of that part, full stops included. The result is
/// upper-cased by the full Unicode rules ("ß" becomes "SS"). Characters are user-perceived
/// characters. Pure; any thread.
std::string initialsFromEmail(const std::optional<std::string> &email);

/// The mode chip: "BYOK" in Local Mode; "PRO" or "FREE" for those exact plan names; else
/// "SIGN IN" while nobody is signed in and "FREE" otherwise. Pure; any thread.
std::string modeChipLabel(bool cloudMode, const std::optional<CloudUsage> &usage,
                          bool signedIn);

/// The account block's status line: "Syncing <n>…", "Sync issue" (the reason is not shown),
/// "Offline" or "Synced". Pure; any thread.
std::string syncStatusLine(const SyncStatus &status);

/// The account block's first line: the address, or "Sign in" when there is none.
std::string emailLine(const std::optional<std::string> &email);

/// A fixed text of the main window, looked up with its English wording as the key and shown as
/// written when no translation exists. Any thread.
std::string shellText(std::string_view english);

} // namespace sayvelo
