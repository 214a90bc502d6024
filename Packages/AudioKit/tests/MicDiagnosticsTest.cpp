// The stored texts of the microphone authorization.
#include <AudioKit/MicDiagnostics.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks that each of the five listed authorization values survives conversion to text and back,
// and that near-miss texts, including wrong case, give no value instead of falling back to
// Unknown.
TEST(MicDiagnostics, AuthorizationTextsRoundTripExactly)
{
    using A = MicDiagnostics::Authorization;
    for (A a : {A::Authorized, A::Denied, A::Restricted, A::NotDetermined, A::Unknown}) {
        EXPECT_EQ(authorizationFromRawValue(rawValue(a)), a);
    }
    EXPECT_EQ(rawValue(A::NotDetermined), "notDetermined");
    for (const char *other : {"", "Authorized", "notdetermined", "granted"}) {
        EXPECT_EQ(authorizationFromRawValue(other), std::nullopt) << other;
    }
}

} // namespace
} // namespace sayvelo
