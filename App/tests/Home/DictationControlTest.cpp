// The dictation coordinator as the home page and the tray panel see it.
#include "../Dictation/DictationHarness.hpp"

#include <Home/DictationControl.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace sayvelo {
namespace {

TEST(CoordinatorDictationControl, ToggleBeginsADictationAndObserversSeeEachState)
{
    test::DictationHarness harness;
    harness.start();
    CoordinatorDictationControl control(*harness.coordinator);
    std::vector<DictationState> seen;
    const auto observer = control.addStateObserver([&] { seen.push_back(control.state()); });

    control.toggle();
    ASSERT_TRUE(harness.until([&] { return !seen.empty(); }));
    EXPECT_EQ(seen.front(), DictationState::warmingUp());
    EXPECT_EQ(control.state(), harness.coordinator->state());

    // A removed observer hears nothing more.
    control.removeStateObserver(observer);
    const auto heard = seen.size();
    control.toggle();
    harness.until([&] { return harness.coordinator->state() == DictationState::idle(); });
    EXPECT_EQ(seen.size(), heard);
}

} // namespace
} // namespace sayvelo
