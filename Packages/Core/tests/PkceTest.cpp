// PKCE verifiers and S256 challenges.
#include "Core/Pkce.hpp"

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(Pkce, ChallengeMatchesTheRfcExample)
{
    EXPECT_EQ(Pkce::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, VerifiersAreFresh43CharacterBase64Url)
{
    const auto first = Pkce::makeVerifier();
    EXPECT_EQ(first.size(), 43u);
    EXPECT_EQ(first.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(first, Pkce::makeVerifier());
}

} // namespace
} // namespace sayvelo
