// Describing and dispatching agent tools.
#include "ReasoningKit/ToolRegistry.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace sayvelo {
namespace {

// Builds small tools for exercising ToolRegistry, with a default handler that returns its
// arguments unchanged. The tests register such tools, then check the descriptions offered to the
// reasoner and how dispatch finds a handler by name and passes on its result or exception.
ToolRegistry::Tool tool(
    std::string name, std::string description = "d",
    ToolRegistry::Handler handler = [](const std::string &args) { return args; })
{
    return {std::move(name), std::move(description), R"({"type":"object"})", std::move(handler)};
}

TEST(ToolRegistry, DescribesToolsSortedByNameWithTheLatestRegistrationWinning)
{
    ToolRegistry registry;
    EXPECT_TRUE(registry.describeForReasoner().empty());
    registry.registerAll(
        {tool("search_notes"), tool("save_note", "old"), tool("list_transcriptions")});
    registry.registerTool(tool("save_note", "new"));
    const auto described = registry.describeForReasoner();
    ASSERT_EQ(described.size(), 3u);
    EXPECT_EQ(described[0].name, "list_transcriptions");
    // Registering save_note again replaced the "old" entry instead of adding a fourth.
    EXPECT_EQ(described[1], (ReasoningTool{"save_note", "new", R"({"type":"object"})"}));
    EXPECT_EQ(described[2].name, "search_notes");
}

TEST(ToolRegistry, DispatchPassesArgumentsThroughAndErrorsUnchanged)
{
    ToolRegistry registry;
    registry.registerTool(tool("echo"));
    registry.registerTool(tool("fail", "d", [](const std::string &) -> std::string {
        throw std::runtime_error("disk full");
    }));
    // Empty and malformed arguments must reach the handler untouched, so checking them is the
    // handler's job.
    for (const std::string args : {"", "not json {", R"({"q":"ü"})"}) {
        EXPECT_EQ(registry.dispatch({"id1", "echo", args}), args);
    }
    EXPECT_THROW(
        {
            try {
                registry.dispatch({"id", "fail", "{}"});
            } catch (const std::runtime_error &error) {
                EXPECT_STREQ(error.what(), "disk full");
                // Rethrowing lets the outer EXPECT_THROW confirm the type after the text has been
                // checked.
                throw;
            }
        },
        std::runtime_error);
    try {
        registry.dispatch({"id", "Echo", "{}"});
        // Reached only if dispatch returns normally.
        FAIL() << "a name differing in case is unknown";
    } catch (const ToolError &error) {
        EXPECT_EQ(error, ToolError::unknown("Echo"));
    }
    EXPECT_THROW(ToolRegistry().dispatch({"id", "echo", "{}"}), ToolError);
}

} // namespace
} // namespace sayvelo
