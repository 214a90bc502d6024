// Tests of the text views of a run's output.
#include <ProcessHostKit/ProcessResult.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(ProcessResult, TextIsEmptyUnlessBytesAreValidUtf8)
{
    const struct {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain text\n", true},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\x99", true},
        {"ok\xFF", false},
        {"\xC0\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},     // a lone surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x80", false},         // cut short
        {"\x80", false},             // continuation without lead
    };
    for (const auto &c : cases) {
        const ProcessResult result{0, c.bytes, c.bytes, 0};
        EXPECT_EQ(result.stdoutString(), c.valid ? c.bytes : "") << c.bytes;
        EXPECT_EQ(result.stderrString(), c.valid ? c.bytes : "") << c.bytes;
        EXPECT_EQ(result.stdoutBytes, c.bytes);
    }
}

TEST(ProcessResult, SuccessMeansExitCodeZero)
{
    for (std::int32_t code : {0, 3, -1, 255}) {
        const ProcessResult result{code, "", "", 0};
        EXPECT_EQ(result.isSuccess(), code == 0) << code;
    }
}

} // namespace
} // namespace sayvelo
