// The recognition prompt built from dictionary entries.
#include <TranscriptionKit/DictionaryPrompt.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sayvelo {
namespace {

std::string repeated(const std::string &unit, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

TEST(DictionaryPrompt, TrimsDropsEmptiesAndJoins)
{
    struct Case {
        const char *name;
        std::vector<std::string> words;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no entries", {}, ""},
        {"blank entries", {"  ", "\n\t", "\u00A0\u2028"}, ""},
        {"one empty entry", {""}, ""},
        {"trimmed, empty dropped, repeat kept",
         {"  Sayvelo ", "", "\tKubernetes\n", "Sayvelo"},
         "Sayvelo, Kubernetes, Sayvelo"},
        {"inner spaces stay", {" New York "}, "New York"},
        {"Unicode white space trimmed", {"\u3000Zürich\u2003", "\u0085Åre"}, "Zürich, Åre"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DictionaryPrompt::build(c.words), c.expected) << c.name;
    }
}

TEST(DictionaryPrompt, CutsToTheBudgetInUserPerceivedCharacters)
{
    const std::string exact = repeated("a", 800);
    EXPECT_EQ(DictionaryPrompt::build({exact}), exact);
    EXPECT_EQ(DictionaryPrompt::build({exact + "b"}), exact);

    // The cut ignores entry boundaries and may leave the separator behind.
    EXPECT_EQ(DictionaryPrompt::build({repeated("x", 799), "yz"}), repeated("x", 799) + ",");

    // Each of these is one character of several bytes: a family emoji joined by ZWJ, a flag,
    // an e with a combining accent and a precomposed é.
    for (const std::string unit : {"\U0001F468\u200D\U0001F469\u200D\U0001F467",
                                   "\U0001F1E8\U0001F1ED", "e\u0301", "\u00E9"}) {
        const std::string prompt = DictionaryPrompt::build({repeated(unit, 805)});
        EXPECT_EQ(prompt, repeated(unit, 800)) << unit;
        EXPECT_GT(prompt.size(), 800U);
    }
}

} // namespace
} // namespace sayvelo
