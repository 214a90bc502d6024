// Cleaning secrets pasted into masked fields.
#include <DesignSystem/SecureInputSanitizer.hpp>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Feeds a table of pasted strings to sanitizeSecureInput and compares each result, then cleans the
// result again to show that a second pass changes nothing.
TEST(SecureInputSanitizer, DropsLineBreaksAndListMarkers)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    // A list marker is digits, a dot and then white space: "12.\tkey" becomes "key", while "v1.2"
    // and a bare "1." stay whole because no white space follows the dot.
    const Case cases[] = {
        {"sk-abc123\n", "sk-abc123"},
        {"sk-abc123\r\n", "sk-abc123"},
        {"\r\nsk-abc\r123\r", "sk-abc123"},
        {"1. key", "key"},
        {"1. 2. key", "key"},
        {"12.\tkey", "key"},
        {"1. 2. 3. key", "key"},
        {"abc 1. def", "abc def"},
        {"v1.2", "v1.2"},
        {"v1.2.3-beta", "v1.2.3-beta"},
        {"sk-proj-AbC.dEf", "sk-proj-AbC.dEf"},
        {"", ""},
        {"1.", "1."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitizeSecureInput(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected));
        // A clean result is left alone by a second pass.
        const QString once = sanitizeSecureInput(QString::fromUtf8(c.input));
        EXPECT_EQ(sanitizeSecureInput(once), once);
    }
}

} // namespace
} // namespace sayvelo
