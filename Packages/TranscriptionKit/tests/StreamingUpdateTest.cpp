// Equality of live-session events.
#include <TranscriptionKit/StreamingUpdate.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks that two updates are equal when both their case and their payload match. An error update
// compares the whole TranscriptionError inside it, so a different status or a different kind of
// error makes the updates differ.
TEST(StreamingUpdate, EqualByCaseAndPayload)
{
    EXPECT_EQ(StreamingUpdate::partial("hi"), StreamingUpdate::partial("hi"));
    EXPECT_NE(StreamingUpdate::partial("hi"), StreamingUpdate::final("hi"));
    EXPECT_NE(StreamingUpdate::final("a"), StreamingUpdate::final("b"));
    EXPECT_EQ(StreamingUpdate::closed(), StreamingUpdate::closed());
    // A closed update carries no text, yet it must stay distinct from a partial or final one whose
    // text is empty.
    EXPECT_NE(StreamingUpdate::closed(), StreamingUpdate::partial(""));
    EXPECT_NE(StreamingUpdate::closed(), StreamingUpdate::final(""));

    const auto refused = StreamingUpdate::error(TranscriptionError::httpError(401, "no"));
    EXPECT_EQ(refused, StreamingUpdate::error(TranscriptionError::httpError(401, "no")));
    EXPECT_NE(refused, StreamingUpdate::error(TranscriptionError::httpError(403, "no")));
    EXPECT_NE(refused, StreamingUpdate::error(TranscriptionError::networkError("no")));
    EXPECT_EQ(refused.error(), TranscriptionError::httpError(401, "no"));
}

} // namespace
} // namespace sayvelo
