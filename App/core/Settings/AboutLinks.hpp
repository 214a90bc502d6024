// The About pane's links: their shown address and, when it is a valid web address, where it goes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

class DeploymentSettings;

/// One link of the About pane. Plain value; any thread.
struct AboutLink {
    std::string label;
    /// Shown unchanged.
    std::string url;
    /// `url` when it is an absolute http(s) address with a host; none otherwise, and the link is
    /// then shown disabled rather than opening something else.
    std::optional<std::string> destination;
    friend bool operator==(const AboutLink &, const AboutLink &) = default;
};

namespace AboutLinks {

/// The deployment keys of the two addresses, and their values when a build sets none.
inline constexpr const char *kWebsiteKey = "SayveloWebsiteURL";
inline constexpr const char *kIssuesKey = "SayveloIssuesURL";
inline constexpr const char *kDefaultWebsite = "https://sayvelo.ai";
inline constexpr const char *kDefaultIssues = "https://github.com/sayvelo/sayvelo/issues";

/// A link shown as `url`, going there only when it is a valid web address.
AboutLink make(std::string label, std::string url);
/// "Website" and "Report an issue", from the build's deployment settings.
std::vector<AboutLink> fromDeployment(const DeploymentSettings &settings);

/// The icon's scale and glow opacity for a hover progress from 0 (pointer away) to 1 (over it).
double iconScale(double hoverProgress);
double iconGlowOpacity(double hoverProgress);

} // namespace AboutLinks

} // namespace sayvelo
