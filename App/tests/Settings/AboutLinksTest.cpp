// The About pane's links: a valid web address opens, anything else is shown disabled.
#include <Deployment/DeploymentSettings.hpp>
#include <Settings/AboutLinks.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks which addresses the About pane's links will open and where those addresses come from. A
// link always keeps its text as given, and gets a destination only when that text is a web address
// with a host. Scheme and host may be in capitals; other schemes, blanks inside the address and an
// empty string give no destination.
TEST(AboutLinks, OnlyAValidWebAddressGetsADestination)
{
    const struct {
        const char *url;
        bool opens;
    } cases[] = {
        {"https://sayvelo.ai", true},
        {"http://example.com/issues?q=1#top", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"", false},
        {"not a url", false},
        {"/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"https://", false},
        {"https://exa mple.com", false},
    };
    for (const auto &c : cases) {
        const auto link = AboutLinks::make("Website", c.url);
        EXPECT_EQ(link.url, c.url);
        EXPECT_EQ(link.destination.has_value(), c.opens) << '"' << c.url << '"';
        if (link.destination) {
            EXPECT_EQ(*link.destination, c.url);
        }
    }
}

TEST(AboutLinks, AddressesComeFromTheBuildWithDefaults)
{
    // The settings name only the issues address, so the website has to fall back to its default.
    const auto links = AboutLinks::fromDeployment(
        DeploymentSettings::fromJson(R"({"SayveloIssuesURL": "tracker"})"));
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].label, "Website");
    EXPECT_EQ(links[0].destination, AboutLinks::kDefaultWebsite);
    EXPECT_EQ(links[1].label, "Report an issue");
    EXPECT_EQ(links[1].url, "tracker");
    // "tracker" is kept as the link's text but is no web address, so the link stays without a
    // destination.
    EXPECT_EQ(links[1].destination, std::nullopt);
}

} // namespace
} // namespace sayvelo
