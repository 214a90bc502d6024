// Which translation tables the environment asks for.
#include <LocalizationKit/PreferredLanguages.hpp>

#include <gmock/gmock.h>

namespace sayvelo {
namespace {

struct LanguageCase {
    LocaleEnvironment environment;
    std::vector<std::string> expected;
};

TEST(PreferredLanguages, FirstSetVariableDecides)
{
    using V = std::vector<std::string>;
    const LanguageCase cases[] = {
        {{"", "", "", ""}, V{}},
        {{"", "", "", "de_DE.UTF-8"}, V{"de_DE", "de"}},
        {{"", "", "fr_FR.UTF-8", "de_DE.UTF-8"}, V{"fr_FR", "fr"}},
        {{"", "pt_BR.UTF-8@latin", "fr_FR", "de_DE"}, V{"pt_BR", "pt"}},
        {{"sv:de_AT:de", "fr_FR", "", ""}, V{"sv", "de_AT", "de"}},
        {{"", "C", "", "de_DE"}, V{}},
        {{"", "", "", "C.UTF-8"}, V{}},
        {{"", "", "", "POSIX"}, V{}},
        // A language is only ever a table name, never a path.
        {{"../../etc/passwd:de", "", "", ""}, V{"de"}},
        {{"", "", "", "de/../x"}, V{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        EXPECT_EQ(preferredLanguages(c.environment), c.expected);
    }
}

} // namespace
} // namespace sayvelo
