// Server-sent-events line framing.
#include "ReasoningKit/SSEParser.hpp"

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Feeds single lines to one shared SSEParser and checks which yield a payload and which are
// skipped.
struct FramingCase {
    std::string line;
    std::optional<std::string> payload;
};

TEST(SSEParser, FramesLines)
{
    // An empty payload differs from no payload: "data:" gives "". All spaces after the colon go,
    // but tabs and trailing spaces stay, and only one final \r is removed.
    const std::vector<FramingCase> cases = {
        {"data: {\"a\":1}", "{\"a\":1}"},
        {"data:{\"a\":1}", "{\"a\":1}"},
        {"data:    text", "text"},
        {"data:", ""},
        {"data:   ", ""},
        {"data: [DONE]", "[DONE]"},
        {"data: x\r", "x"},
        {"data: x\r\r", "x\r"},
        {"data:\tx", "\tx"},
        {"data: x  ", "x  "},
        {"event: response.output_text.delta", std::nullopt},
        {"id: 7", std::nullopt},
        {"retry: 100", std::nullopt},
        {": keep-alive", std::nullopt},
        {"", std::nullopt},
        {"\r", std::nullopt},
        {" data: x", std::nullopt},
        {"Data: x", std::nullopt},
    };
    const SSEParser parser;
    for (const auto &c : cases) {
        EXPECT_EQ(parser.consume(c.line), c.payload) << "line: " << c.line;
    }
}

} // namespace
} // namespace sayvelo
