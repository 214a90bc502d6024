// Reading files that someone else may have left: only a regular file of bounded size.
#include <Core/LeftFile.hpp>

#include <TestSupport/PlantedFile.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <string>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

// Plants a different thing under the same path for each case, reads it with a 64-byte limit and
// checks the kind, text and reason that come back. The cases sit on both sides of the limit and
// include things that are not regular files, as well as a link read under both link policies.
TEST(LeftFile, ReadsOnlyARegularFileWithinTheLimit)
{
    enum class Shape { None, Text, Pipe, Folder, Huge, Link };
    struct Case {
        const char *name;
        Shape shape;
        std::string text;
        FileLinks links;
        LeftFile::Kind kind;
        const char *reason;
    };
    // As long as the limit passed to readLeftFile below, so this much is still read and one byte
    // more is refused.
    const std::string limitBytes(64, 'x');
    const Case cases[] = {
        {"missing", Shape::None, "", FileLinks::Follow, LeftFile::Kind::Absent, ""},
        {"empty", Shape::Text, "", FileLinks::Follow, LeftFile::Kind::Read, ""},
        {"exactly the limit", Shape::Text, limitBytes, FileLinks::Follow, LeftFile::Kind::Read, ""},
        {"one byte over", Shape::Text, limitBytes + "x", FileLinks::Follow,
         LeftFile::Kind::Unusable, "larger than 64 bytes"},
        {"sparse gigabyte", Shape::Huge, "", FileLinks::Follow, LeftFile::Kind::Unusable,
         "larger than 64 bytes"},
        {"named pipe", Shape::Pipe, "", FileLinks::Follow, LeftFile::Kind::Unusable,
         "not a regular file"},
        {"folder", Shape::Folder, "", FileLinks::Follow, LeftFile::Kind::Unusable,
         "not a regular file"},
        {"link followed", Shape::Link, "linked", FileLinks::Follow, LeftFile::Kind::Read, ""},
        {"link refused", Shape::Link, "linked", FileLinks::Refuse, LeftFile::Kind::Unusable, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder per case, so nothing planted by the previous one is still at the path.
        const test::TempDir dir;
        const fs::path path = dir.file("left");
        switch (c.shape) {
        case Shape::None:
            break;
        case Shape::Text:
            dir.write("left", c.text);
            break;
        case Shape::Pipe:
            test::plantPipe(path);
            break;
        case Shape::Folder:
            fs::create_directory(path);
            break;
        case Shape::Huge:
            // 1 << 30 bytes is 1 GiB, far past the limit.
            test::plantHugeFile(path, 1ull << 30);
            break;
        case Shape::Link:
            fs::create_symlink(dir.write("target", c.text), path);
            break;
        }
        LeftFile file;
        // Opening a pipe that has no writer normally blocks, so the read runs inside a helper that
        // reports whether it waited. The result goes to a variable outside the lambda to be
        // checked afterwards.
        EXPECT_FALSE(test::waitedOnPipe(path, [&] { file = readLeftFile(path, 64, c.links); }));
        EXPECT_EQ(file.kind, c.kind);
        if (c.kind == LeftFile::Kind::Read) {
            EXPECT_EQ(file.text, c.text);
        }
        if (c.kind == LeftFile::Kind::Unusable) {
            EXPECT_FALSE(file.reason.empty());
            // An empty reason in the table means the wording is left open, as for the refused
            // link; some reason must still be given.
            if (*c.reason != '\0') {
                EXPECT_EQ(file.reason, c.reason);
            }
        }
    }
}

} // namespace
} // namespace sayvelo
