// The multipart/form-data byte layout.
#include "TranscriptionKit/MultipartFormData.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace sayvelo {
namespace {

using namespace std::string_literals;

// `build` fills a new form and `expected` holds every byte of the result. The name becomes the
// test's name, so it must be unique and made of letters and digits.
struct LayoutCase {
    const char *name;
    std::function<void(MultipartFormData &)> build;
    std::string expected;
};

class MultipartLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(MultipartLayout, ProducesExactBytes)
{
    // The fixed boundary makes the output predictable enough to compare byte by byte.
    MultipartFormData form("B0UND");
    GetParam().build(form);
    EXPECT_EQ(form.finalize(), GetParam().expected);
}

// A form without parts consists of the closing delimiter alone. An empty value still gets its
// blank line and line break, so the next delimiter starts on a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultipartLayout,
    testing::Values(
        LayoutCase{"NoParts", [](MultipartFormData &) {}, "--B0UND--\r\n"},
        LayoutCase{"FieldThenFile",
                   [](MultipartFormData &form) {
                       form.addField("model", "whisper-1");
                       // The s suffix keeps all seven bytes. As a plain character pointer the
                       // content would end at the zero byte after four, and the test would not
                       // show that binary data passes through.
                       form.addFile("file", "a.wav", "audio/wav", "RI\r\n\0FF"s);
                   },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nwhisper-1\r\n"
                   "--B0UND\r\nContent-Disposition: form-data; name=\"file\"; "
                   "filename=\"a.wav\"\r\nContent-Type: audio/wav\r\n\r\nRI\r\n\0FF\r\n"
                   "--B0UND--\r\n"s},
        LayoutCase{"EmptyValue", [](MultipartFormData &form) { form.addField("prompt", ""); },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\n\r\n"
                   "--B0UND--\r\n"},
        // Quotes and line breaks pass through unescaped: the layout is fixed and the boundary
        // is what keeps parts apart.
        LayoutCase{"UnescapedText",
                   [](MultipartFormData &form) {
                       form.addField("a\"b", "x\r\ny\"");
                       // Empty content still produces both headers and the blank line.
                       form.addFile("f", "n\"\n.wav", "t/t", "");
                   },
                   "--B0UND\r\nContent-Disposition: form-data; name=\"a\"b\"\r\n\r\nx\r\ny\"\r\n"
                   "--B0UND\r\nContent-Disposition: form-data; name=\"f\"; "
                   "filename=\"n\"\n.wav\"\r\nContent-Type: t/t\r\n\r\n\r\n--B0UND--\r\n"}),
    [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(MultipartFormData, ContentTypeNamesTheBoundary)
{
    // The header names the boundary without the two dashes that precede it in the body.
    EXPECT_EQ(MultipartFormData("tolvane-X").contentType(),
              "multipart/form-data; boundary=tolvane-X");
}

} // namespace
} // namespace sayvelo
