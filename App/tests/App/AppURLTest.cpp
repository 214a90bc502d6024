// Callback addresses: which handler a host reaches, and what logs may show of an address.
#include <App/AppURL.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(AppURL, HostPicksTheHandlerWithoutRegardToCase)
{
    struct Case {
        const char *url;
        AppURLRoute route;
    };
    const Case cases[] = {
        {"sayvelo://auth/callback?code=1", AppURLRoute::Auth},
        {"sayvelo://AUTH", AppURLRoute::Auth},
        {"sayvelo://billing?x=1", AppURLRoute::Billing},
        {"other-scheme://Billing/return", AppURLRoute::Billing},
        {"sayvelo://user@auth:8080/x", AppURLRoute::Auth},
        {"sayvelo://settings", AppURLRoute::Ignored},
        {"sayvelo://authx", AppURLRoute::Ignored},
        {"sayvelo:billing", AppURLRoute::NoHost},
        {"sayvelo:///path", AppURLRoute::NoHost},
        {"", AppURLRoute::NoHost},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AppURL::parse(c.url).route(), c.route) << c.url;
    }
}

TEST(AppURL, LoggableFormDropsQueryFragmentAndUserPart)
{
    struct Case {
        const char *url;
        const char *loggable;
    };
    // Scheme, host, port and path stay. In "auth#token?x" the question mark belongs to the
    // fragment, so the cut has to come at the "#"; cutting only at "?" would leave "token" in the
    // log.
    const Case cases[] = {
        {"sayvelo://billing?x=1", "sayvelo://billing"},
        {"sayvelo://auth/callback?code=secret#access_token=t", "sayvelo://auth/callback"},
        {"sayvelo://auth#token?x", "sayvelo://auth"},
        {"sayvelo://me:pw@auth:80/p", "sayvelo://auth:80/p"},
        {"sayvelo:opaque?q", "sayvelo:opaque"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AppURL::parse(c.url).loggable(), c.loggable) << c.url;
    }
    // The handler still gets the whole address.
    EXPECT_EQ(AppURL::parse("sayvelo://auth?code=1").text(), "sayvelo://auth?code=1");
}

} // namespace
} // namespace sayvelo
