// Strict UTF-8 validation.
#include <Core/Utf8.hpp>

#include <gtest/gtest.h>

#include <string>

namespace sayvelo {
namespace {

TEST(Utf8, AcceptsWellFormedTextOnly)
{
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", true}, // é, em dash, emoji
        {std::string("nul\0inside", 10), true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF, the last code point
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong three-byte form
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x80", false},         // truncated at the end
        {"\xE2\x28\xA1", false},     // continuation byte missing
        {"\x80", false},             // lone continuation byte
        {"\xFF\xFE", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

} // namespace
} // namespace sayvelo
