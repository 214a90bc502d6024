// Tests of the hotkey settings string, labels, key table and structured encoding.
#include <HotkeyKit/HotkeySpec.hpp>
#include <HotkeyKit/KeyCodeTable.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace sayvelo {
namespace {

using Set = HotkeySpec::ModifierSet;
using Key = HotkeySpec::ModifierKey;

// Pins down the text, label and JSON forms of a hotkey spec, along with the key table beneath
// them. A table of inputs drives the parser, and each accepted spec is written back and labelled,
// which shows the normal form as well as the accepted spellings. Loops over key codes and modifier
// bits then check that writing and reading are inverse. The last tests cover the JSON form and the
// error kind for each sort of malformed input.
struct ParseCase {
    std::string text;
    // Empty when the text must be refused; the two strings below are then not compared.
    std::optional<HotkeySpec> expected;
    std::string writtenBack; // settings string of the parsed spec
    std::string label;       // display label of the parsed spec
};

class HotkeySpecParse : public testing::TestWithParam<ParseCase> {};

TEST_P(HotkeySpecParse, ReadsWritesAndLabels)
{
    const ParseCase &c = GetParam();
    const auto parsed = HotkeySpec::fromSettingsString(c.text);
    // ASSERT ends the case on a mismatch, so the string checks below run only on the expected
    // spec.
    ASSERT_EQ(parsed, c.expected) << "text: \"" << c.text << "\"";
    if (parsed) {
        EXPECT_EQ(parsed->settingsString(), c.writtenBack);
        EXPECT_EQ(parsed->displayLabel(), c.label);
    }
}

// Lone modifier names must match case exactly, while combinations ignore case and accept aliases
// such as "alt", "super" and "backspace". Spaces and tabs around the text are trimmed but a
// newline is not. An empty piece is skipped, so "ctrl++k" reads as ctrl+k, yet a blank piece as in
// "ctrl+ +k" is refused. A combination needs exactly one key, with or without modifiers. Writing
// uses the order ctrl, opt, shift, cmd and drops repeats, so "Cmd+Shift+D" comes back as
// "shift+cmd+d".
INSTANTIATE_TEST_SUITE_P(
    Table, HotkeySpecParse,
    testing::Values(
        ParseCase{"RightOption", HotkeySpec::modifierOnly(Key::RightOption), "RightOption",
                  "Right Alt"},
        ParseCase{"  RightOption\t", HotkeySpec::modifierOnly(Key::RightOption), "RightOption",
                  "Right Alt"},
        // U+00A0 and U+3000 are space separators and trimmed like spaces.
        ParseCase{"\u00A0RightShift\u3000", HotkeySpec::modifierOnly(Key::RightShift), "RightShift",
                  "Right Shift"},
        ParseCase{"RightCommand", HotkeySpec::modifierOnly(Key::RightCommand), "RightCommand",
                  "Right Super"},
        ParseCase{"RightControl", HotkeySpec::modifierOnly(Key::RightControl), "RightControl",
                  "Right Ctrl"},
        ParseCase{"Fn", HotkeySpec::modifierOnly(Key::Fn), "Fn", "Fn"},
        ParseCase{"RightOption\n", std::nullopt, "", ""},
        ParseCase{"rightOption", std::nullopt, "", ""},
        ParseCase{"RIGHTOPTION", std::nullopt, "", ""}, ParseCase{"FN", std::nullopt, "", ""},
        ParseCase{"fn", std::nullopt, "", ""},
        ParseCase{"Cmd+Shift+D", HotkeySpec::combo(2, {Set::command, Set::shift}), "shift+cmd+d",
                  "Shift+Super+D"},
        ParseCase{"command + alt + Space", HotkeySpec::combo(49, {Set::command, Set::option}),
                  "opt+cmd+space", "Alt+Super+Space"},
        ParseCase{"ctrl+opt+space", HotkeySpec::combo(49, {Set::control, Set::option}),
                  "ctrl+opt+space", "Ctrl+Alt+Space"},
        ParseCase{"super+win+meta+a", HotkeySpec::combo(0, {Set::command}), "cmd+a", "Super+A"},
        ParseCase{"control+option+shift+f5",
                  HotkeySpec::combo(96, {Set::control, Set::option, Set::shift}),
                  "ctrl+opt+shift+f5", "Ctrl+Alt+Shift+F5"},
        ParseCase{"a", HotkeySpec::combo(0, {}), "a", "A"},
        ParseCase{"f5", HotkeySpec::combo(96, {}), "f5", "F5"},
        ParseCase{"ctrl++k", HotkeySpec::combo(40, {Set::control}), "ctrl+k", "Ctrl+K"},
        ParseCase{"cmd+cmd+a", HotkeySpec::combo(0, {Set::command}), "cmd+a", "Super+A"},
        ParseCase{"ctrl+backspace", HotkeySpec::combo(51, {Set::control}), "ctrl+delete",
                  "Ctrl+DELETE"},
        ParseCase{"esc", HotkeySpec::combo(53, {}), "escape", "ESCAPE"},
        ParseCase{"enter", HotkeySpec::combo(76, {}), "enter", "ENTER"},
        ParseCase{"return", HotkeySpec::combo(36, {}), "return", "RETURN"},
        ParseCase{"shift+left", HotkeySpec::combo(123, {Set::shift}), "shift+left", "Shift+\u2190"},
        ParseCase{"up", HotkeySpec::combo(126, {}), "up", "\u2191"},
        ParseCase{"ctrl+ +k", std::nullopt, "", ""}, ParseCase{"", std::nullopt, "", ""},
        ParseCase{"+", std::nullopt, "", ""}, ParseCase{"cmd+shift", std::nullopt, "", ""},
        ParseCase{"a+b", std::nullopt, "", ""}, ParseCase{"hyper+a", std::nullopt, "", ""},
        ParseCase{"ctrl+f13", std::nullopt, "", ""}));

TEST(HotkeySpec, EveryWellFormedSpecReadsBackFromItsSettingsString)
{
    for (Key key : HotkeySpec::allModifierKeys) {
        const auto spec = HotkeySpec::modifierOnly(key);
        EXPECT_EQ(HotkeySpec::fromSettingsString(spec.settingsString()), spec);
    }
    // Codes without a token are skipped because their settings string cannot be read back. The
    // highest code in the parse table above is 126, which this range includes.
    for (std::uint16_t code = 0; code < 130; ++code) {
        if (!KeyCodeTable::token(code)) {
            continue;
        }
        // The values 0 to 15 run through each subset of the four modifier bits, including none.
        for (std::uint32_t raw = 0; raw < 16; ++raw) {
            const auto spec = HotkeySpec::combo(code, Set(raw));
            EXPECT_EQ(HotkeySpec::fromSettingsString(spec.settingsString()), spec)
                << spec.settingsString();
        }
    }
}

TEST(HotkeySpec, KeyWithoutTokenWritesQuestionMarkAndShowsMiddleDot)
{
    // Code 10 has no token in the table. Writing still yields text, but "?" is not a key token, so
    // the result cannot be parsed: such a spec is lost if it is saved as a settings string.
    const auto spec = HotkeySpec::combo(10, {Set::control});
    EXPECT_EQ(spec.settingsString(), "ctrl+?");
    EXPECT_EQ(spec.displayLabel(), "Ctrl+\u00B7");
    EXPECT_EQ(HotkeySpec::fromSettingsString(spec.settingsString()), std::nullopt);
}

TEST(HotkeySpec, BitsOutsideTheFourModifiersAreKeptButNotWritten)
{
    // 0x100 lies above the four modifier bits. It survives in the raw value and takes part in
    // equality, but the settings string leaves it out. Two unequal specs can therefore write the
    // same text, here "ctrl+a".
    const auto spec = HotkeySpec::combo(0, Set(Set::control | 0x100));
    EXPECT_EQ(spec.modifiers().rawValue(), Set::control | 0x100u);
    EXPECT_EQ(spec.settingsString(), "ctrl+a");
    EXPECT_NE(spec, HotkeySpec::combo(0, {Set::control}));
}

TEST(HotkeySpec, DefaultDictationIsRightOption)
{
    EXPECT_EQ(HotkeySpec::defaultDictation(), HotkeySpec::modifierOnly(Key::RightOption));
    EXPECT_EQ(HotkeySpec::defaultDictation().settingsString(), "RightOption");
}

// Raw values start with a lower-case letter, unlike the settings strings: "rightOption" here,
// "RightOption" there. The JSON form uses the raw values, so the two spellings must not be mixed
// up.
TEST(HotkeySpec, ModifierKeyRawValues)
{
    const std::pair<Key, const char *> expected[] = {{Key::RightOption, "rightOption"},
                                                     {Key::RightCommand, "rightCommand"},
                                                     {Key::RightControl, "rightControl"},
                                                     {Key::RightShift, "rightShift"},
                                                     {Key::Fn, "fn"}};
    for (const auto &[key, raw] : expected) {
        EXPECT_EQ(rawValue(key), raw);
        EXPECT_EQ(modifierKeyFromRawValue(raw), key);
    }
    // The settings spelling is refused, as the lookup is case-sensitive.
    EXPECT_EQ(modifierKeyFromRawValue("RightOption"), std::nullopt);
}

TEST(ModifierSet, SetOperations)
{
    // The sets share only shift, so each operator gives a different result: the union has three
    // members, the intersection is shift, the symmetric difference is command and control, and a -
    // b is command.
    const Set a{Set::command, Set::shift};
    const Set b{Set::shift, Set::control};
    EXPECT_EQ(a | b, (Set{Set::command, Set::shift, Set::control}));
    EXPECT_EQ(a & b, Set{Set::shift});
    EXPECT_EQ(a ^ b, (Set{Set::command, Set::control}));
    EXPECT_EQ(a - b, Set{Set::command});
    EXPECT_TRUE(Set{Set::shift}.isSubsetOf(a));
    EXPECT_TRUE(a.isSupersetOf(Set{Set::command}));
    EXPECT_TRUE(a.isDisjointWith(Set{Set::option}));
    EXPECT_TRUE(Set{}.isEmpty());
    Set c;
    c.insert(Set::option);
    // insert followed by remove of the same member must lead back to the empty set.
    c.remove(Set::option);
    EXPECT_TRUE(c.isEmpty());
}

TEST(KeyCodeTable, LooksUpTokensCodesAndLabels)
{
    // Token lookup ignores case, unlike the lookup of lone modifier names.
    EXPECT_EQ(KeyCodeTable::keyCode("SPACE"), 49);
    // An alias leads to the same code as the main token, but the way back gives only the main one:
    // "Backspace" goes to 51, and 51 goes to "delete".
    EXPECT_EQ(KeyCodeTable::keyCode("Backspace"), 51);
    EXPECT_EQ(KeyCodeTable::keyCode("f13"), std::nullopt);
    EXPECT_EQ(KeyCodeTable::token(51), "delete");
    EXPECT_EQ(KeyCodeTable::token(53), "escape");
    EXPECT_EQ(KeyCodeTable::token(10), std::nullopt);
    EXPECT_EQ(KeyCodeTable::displayLabel(124), "\u2192");
    EXPECT_EQ(KeyCodeTable::displayLabel(125), "\u2193");
    EXPECT_EQ(KeyCodeTable::displayLabel(49), "Space");
    // The label lookup has a placeholder for an unknown code, whereas token() returns nothing for
    // it.
    EXPECT_EQ(KeyCodeTable::displayLabel(10), "\u00B7");
}

TEST(KeyCodeTable, HasSixtyTokensAndFiftyEightCodes)
{
    int tokens = 0;
    int codes = 0;
    // Counts the codes that have a token and checks that each token leads back to its own code,
    // which also rules out two codes sharing one token.
    for (std::uint16_t code = 0; code < 256; ++code) {
        if (auto token = KeyCodeTable::token(code)) {
            ++codes;
            EXPECT_EQ(KeyCodeTable::keyCode(*token), code);
            ++tokens;
        }
    }
    // Aliases never come out of token(), so the loop cannot see them. They are added by hand: 58
    // main tokens plus "backspace" and "esc" make 60.
    tokens += KeyCodeTable::keyCode("backspace") ? 1 : 0;
    tokens += KeyCodeTable::keyCode("esc") ? 1 : 0;
    EXPECT_EQ(codes, 58);
    EXPECT_EQ(tokens, 60);
}

TEST(HotkeySpecEncoding, RoundTripsBothCases)
{
    const auto lone = HotkeySpec::modifierOnly(Key::RightOption);
    // The key "_0" and the case name on the outside are part of the stored format; changing either
    // would make saved specs unreadable.
    EXPECT_EQ(lone.toJson(), nlohmann::json::parse(R"({"modifierOnly":{"_0":"rightOption"}})"));
    // Modifiers are stored as the raw bit value, so the bit assignments are part of the format
    // too. The value 5 sets two of the four bits.
    const auto combo = HotkeySpec::combo(49, Set(5));
    EXPECT_EQ(combo.toJson(), nlohmann::json::parse(R"({"combo":{"keyCode":49,"modifiers":5}})"));
    EXPECT_EQ(HotkeySpec::fromJson(lone.toJson()), lone);
    EXPECT_EQ(HotkeySpec::fromJson(combo.toJson()), combo);
    // Only the two case names count: other keys beside exactly one of them are ignored.
    EXPECT_EQ(HotkeySpec::fromJson(
                  nlohmann::json::parse(R"({"note":"x","combo":{"keyCode":49,"modifiers":5}})")),
              combo);
    EXPECT_EQ(HotkeySpec::fromJson(
                  nlohmann::json::parse(R"({"modifierOnly":{"_0":"rightOption"},"v":2})")),
              lone);
}

TEST(HotkeySpecEncoding, RejectsMalformedInputWithAClearError)
{
    struct Case {
        const char *json;
        HotkeySpecDecodingError::Case expected;
    };
    // A wrong shape is a TypeMismatch: both case names, neither of them, a string for a number, or
    // an array on the outside. A value of the right type that cannot be used is a CorruptValue,
    // such as the unknown name "leftOption" or 70000, which exceeds the 65535 a 16-bit key code
    // can hold. Additional keys do not change the verdict.
    const Case cases[] = {
        {R"({"combo":{"keyCode":1,"modifiers":4},"modifierOnly":{"_0":"fn"}})",
         HotkeySpecDecodingError::Case::TypeMismatch},
        {R"({})", HotkeySpecDecodingError::Case::TypeMismatch},
        {R"({"modifierOnly":{"_0":"leftOption"}})", HotkeySpecDecodingError::Case::CorruptValue},
        {R"({"combo":{"keyCode":"x","modifiers":4}})", HotkeySpecDecodingError::Case::TypeMismatch},
        {R"({"combo":{"keyCode":70000,"modifiers":4}})",
         HotkeySpecDecodingError::Case::CorruptValue},
        {R"({"other":{}})", HotkeySpecDecodingError::Case::TypeMismatch},
        {R"({"other":{},"note":1})", HotkeySpecDecodingError::Case::TypeMismatch},
        {R"({"combo":{"keyCode":1,"modifiers":4},"modifierOnly":{"_0":"fn"},"note":1})",
         HotkeySpecDecodingError::Case::TypeMismatch},
        {R"([{"combo":{"keyCode":1,"modifiers":4}}])", HotkeySpecDecodingError::Case::TypeMismatch},
    };
    for (const auto &c : cases) {
        try {
            HotkeySpec::fromJson(nlohmann::json::parse(c.json));
            // Reached only when decoding did not throw; it records the failure and lets the
            // remaining cases run.
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const HotkeySpecDecodingError &error) {
            EXPECT_EQ(error.errorCase(), c.expected) << c.json;
        }
    }
    try {
        // The first case has both case names. The loop has already checked its error kind, so this
        // checks the exact message.
        HotkeySpec::fromJson(nlohmann::json::parse(cases[0].json));
    } catch (const HotkeySpecDecodingError &error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

} // namespace
} // namespace sayvelo
