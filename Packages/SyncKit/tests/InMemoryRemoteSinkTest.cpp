// The recording sink.
#include "SyncKit/InMemoryRemoteSink.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sayvelo {
namespace {

using Call = InMemoryRemoteSink::Call;

// Checks that the sink logs calls in order, even those with no rows, and that a handler which
// throws keeps its call out of the log.
TEST(InMemoryRemoteSink, RecordsCallsInOrderIncludingEmptyOnes)
{
    InMemoryRemoteSink sink;
    const Payload row{{"id", SendableValue::string("n1")}};
    sink.upsert({row}, "notes");
    sink.upsert({}, "folders");
    sink.remove({"t1"}, "transcriptions");
    EXPECT_EQ(sink.recorded(),
              (std::vector<Call>{{Call::Kind::Upsert, "notes", {row}, {}},
                                 {Call::Kind::Upsert, "folders", {}, {}},
                                 {Call::Kind::Remove, "transcriptions", {}, {"t1"}}}));
}

TEST(InMemoryRemoteSink, AFailingHandlerFailsTheCallAndRecordsNothing)
{
    // Refuses by table name, so the same sink can show a refused call and an accepted one.
    InMemoryRemoteSink sink([](const Call &call) {
        if (call.table == "notes") {
            throw std::runtime_error("refused");
        }
    });
    EXPECT_THROW(sink.upsert({}, "notes"), std::runtime_error);
    // A copy, checked again after the next upsert: calls recorded later must not show up in a list
    // taken earlier.
    const auto before = sink.recorded();
    EXPECT_TRUE(before.empty());
    sink.upsert({}, "folders");
    EXPECT_EQ(sink.recorded().size(), 1u);
    EXPECT_TRUE(before.empty());
}

} // namespace
} // namespace sayvelo
