// The preview card's countdown, copy and close, on a manual clock.
#include "Overlays/TranscriptionPreviewModel.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Drives a preview model through show, countdown, copy and dismiss without real time passing.
// Advancing the manual clock makes a due countdown put its hide on the manual main queue, and the
// hide takes effect only when that queue runs, so a test can stop between the two. The fixture
// logs copied texts and visibility changes for the tests to compare.
class TranscriptionPreviewModelTest : public ::testing::Test {
protected:
    TranscriptionPreviewModelTest()
    {
        // Set in the body because `changes` is declared after the model and would not exist yet in
        // the model's initializer.
        model.setOnChange([this] { changes.push_back(model.isShown()); });
    }

    void advance(std::chrono::milliseconds by)
    {
        clock.advance(by);
        queue.runUntilIdle();
    }

    ManualClock clock;
    ManualMainQueue queue;
    std::vector<std::string> clipboard;
    TranscriptionPreviewModel model{queue, clock,
                                    [this](const std::string &text) { clipboard.push_back(text); }};
    std::vector<bool> changes;
};

TEST_F(TranscriptionPreviewModelTest, HidesWhenTheCountdownEnds)
{
    model.show("hello world", 5s);
    EXPECT_TRUE(model.isShown());
    advance(4999ms);
    EXPECT_TRUE(model.isShown());
    advance(1ms);
    EXPECT_FALSE(model.isShown());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(clock.pendingTasks(), 0u);
}

TEST_F(TranscriptionPreviewModelTest, ASecondShowReplacesTheTextAndRestartsTheCountdown)
{
    model.show("first", 5s);
    advance(3s);
    // Shown at 3 s, so the new end is 8 s: the steps below stop at 5 s, 7.999 s and 8 s.
    model.show("second", 5s);
    EXPECT_EQ(model.text(), "second");
    advance(2s); // the first countdown's end
    EXPECT_TRUE(model.isShown());
    advance(2999ms);
    EXPECT_TRUE(model.isShown());
    advance(1ms);
    EXPECT_FALSE(model.isShown());
}

TEST_F(TranscriptionPreviewModelTest, AnEarlierCountdownAlreadyQueuedDoesNotHideALaterShow)
{
    model.show("first", 5s);
    clock.advance(5s); // fired, its hide waits on the main queue
    model.show("second", 5s);
    // Runs the hide left over from the first show, which must not act on the second.
    queue.runUntilIdle();
    EXPECT_TRUE(model.isShown());
    EXPECT_EQ(model.text(), "second");
}

TEST_F(TranscriptionPreviewModelTest, CopyPutsExactlyTheTextOnTheClipboardAndHides)
{
    const std::string text = "Zoë said: \"ship it\"\n  — twice ";
    model.show(text, 5s);
    model.copy();
    EXPECT_EQ(clipboard, (std::vector<std::string>{text}));
    EXPECT_FALSE(model.isShown());
    EXPECT_EQ(clock.pendingTasks(), 0u);
}

TEST_F(TranscriptionPreviewModelTest, CloseHidesAndLeavesTheClipboardAlone)
{
    model.show("text", 5s);
    model.dismiss();
    EXPECT_FALSE(model.isShown());
    EXPECT_TRUE(clipboard.empty());
    // Passes the 5 s end, so a countdown that survived the dismissal could add an entry to
    // `changes`.
    advance(10s);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(TranscriptionPreviewModel, DestroyedBeforeItsCountdownEndsDoesNothingLater)
{
    ManualClock clock;
    ManualMainQueue queue;
    {
        TranscriptionPreviewModel model(queue, clock, nullptr);
        model.show("text", 5s);
    }
    clock.advance(6s);
    // A countdown outliving the model would leave a task here that reaches a destroyed object.
    EXPECT_EQ(queue.runUntilIdle(), 0u);
}

} // namespace
} // namespace sayvelo
