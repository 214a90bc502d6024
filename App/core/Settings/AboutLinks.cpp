// The About pane's links and icon hover values.
#include "Settings/AboutLinks.hpp"

#include "Deployment/DeploymentSettings.hpp"

#include <algorithm>
#include <cctype>

namespace sayvelo::AboutLinks {

namespace {

// Gives an address a destination only when its text passes a check; nothing is resolved or
// fetched. `fromDeployment` picks each address from the settings or the built-in default, and
// `make` puts both through the same check.
bool isWebAddress(const std::string &url)
{
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::size_t hostStart = 0;
    if (lower.rfind("https://", 0) == 0) {
        hostStart = 8;
    } else if (lower.rfind("http://", 0) == 0) {
        hostStart = 7;
    } else {
        return false;
    }
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\') {
            return false;
        }
    }
    const auto hostEnd = url.find_first_of("/?#", hostStart);
    const auto host = url.substr(hostStart, hostEnd == std::string::npos ? std::string::npos
                                                                         : hostEnd - hostStart);
    return !host.empty() && host.front() != ':';
}

} // namespace

AboutLink make(std::string label, std::string url)
{
    AboutLink link{std::move(label), std::move(url), std::nullopt};
    // Reads `link.url`, since the parameter has been moved from.
    if (isWebAddress(link.url)) {
        link.destination = link.url;
    }
    return link;
}

std::vector<AboutLink> fromDeployment(const DeploymentSettings &settings)
{
    // The default replaces only an absent value; a malformed one is still shown, without a
    // destination.
    return {make("Website", settings.string(kWebsiteKey).value_or(kDefaultWebsite)),
            make("Report an issue", settings.string(kIssuesKey).value_or(kDefaultIssues))};
}

double iconScale(double hoverProgress) { return 1.0 + 0.05 * hoverProgress; }

double iconGlowOpacity(double hoverProgress) { return 0.25 * hoverProgress; }

} // namespace sayvelo::AboutLinks
