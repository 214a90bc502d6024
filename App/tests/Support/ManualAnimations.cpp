// Makes the application and puts every animation on the manual clock before the first test.
#include "WindowTestSupport.hpp"

namespace sayvelo::test {
namespace {

class ManualAnimations : public ::testing::Environment {
public:
    void SetUp() override
    {
        qtTestApplication();
        AnimationClock::setSharedForTesting(&testAnimationClock());
    }
    void TearDown() override { AnimationClock::setSharedForTesting(nullptr); }
};

[[maybe_unused]] ::testing::Environment *const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ManualAnimations);

} // namespace
} // namespace sayvelo::test
