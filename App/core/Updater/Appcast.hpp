// The items of an appcast feed and the choice of the update to offer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// One release the feed offers. Plain value; any thread.
struct AppcastItem {
    std::string title;
    /// The build (version) string the running build is compared with.
    std::string version;
    /// The version shown to the user; the build string when the feed names none.
    std::string displayVersion;
    /// The absolute http(s) address of the file.
    std::string enclosureURL;
    /// The file's length in bytes as the feed states it, when it does.
    std::optional<std::int64_t> enclosureLength;
    /// The base64 Ed25519 signature of the file.
    std::string edSignature;

    friend bool operator==(const AppcastItem &, const AppcastItem &) = default;
};

/// Reading appcast feeds. Stateless namespace; any thread.
namespace Appcast {

/// The items of an RSS appcast: each `<item>` with an `<enclosure>`, its version from
/// `sparkle:version` (element or enclosure attribute), display version from
/// `sparkle:shortVersionString`, length and `sparkle:edSignature`. Items without a version or
/// address are skipped. Network access and entity expansion are off while parsing. Throws
/// `UpdateError::invalidFeed` when the text is not a well-formed RSS document.
std::vector<AppcastItem> parse(std::string_view xml);

/// The newest item that is newer than `runningVersion`, carries a signature and an absolute
/// http(s) address; none when no item qualifies.
std::optional<AppcastItem> bestUpdate(const std::vector<AppcastItem> &items,
                                      std::string_view runningVersion);

/// True for an absolute "http" or "https" address with a host and no white space or control
/// characters; the scheme's letter case does not matter.
bool isHttpAddress(std::string_view address);

} // namespace Appcast

} // namespace sayvelo
