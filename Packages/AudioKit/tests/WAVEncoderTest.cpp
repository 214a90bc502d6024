// The bytes of the 16-bit PCM WAV form, reading them back, and what the decoder refuses.
#include <AudioKit/WAVEncoder.hpp>

#include <AudioKit/AudioError.hpp>

#include "AudioFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace sayvelo {
namespace {

// Checks the WAV form field by field, then that the decoder reads it back, refuses other layouts
// and ignores fields it does not examine. Small helpers read and write little-endian numbers at
// fixed offsets in a byte string. The refusal and tolerance tests patch copies of a valid
// encoding, so the outcome depends on the patched fields alone. The last tests let soxi read a
// written file as an independent judge, and offer the encoder one sample too many.
std::uint32_t u32(const std::string &bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one: bytes 80 3E 00
    // 00 give 0x3E80 = 16000. The unsigned cast keeps a byte such as 0x80 from being sign-extended
    // over the upper bits.
    for (int i = 3; i >= 0; --i) {
        v = (v << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return v;
}

std::uint16_t u16(const std::string &bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Samples follow the 44-byte header at two bytes each: index 15999 lies at 44 + 31998 = 32042, the
// last pair of a 32044-byte file. The signed cast restores negative values.
std::int16_t sampleAt(const std::string &bytes, std::size_t index)
{
    return static_cast<std::int16_t>(u16(bytes, 44 + 2 * index));
}

void put16(std::string &bytes, std::size_t at, std::uint16_t v)
{
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

TEST(WAVEncoder, EmptyBufferIsTheBareHeader)
{
    const std::string bytes = WAVEncoder::encode(PCMBuffer());
    ASSERT_EQ(bytes.size(), 44U);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    // The RIFF size leaves out the first eight bytes of the file: 44 - 8 = 36.
    EXPECT_EQ(u32(bytes, 4), 36U);
    EXPECT_EQ(bytes.substr(8, 4), "WAVE");
    EXPECT_EQ(bytes.substr(12, 4), "fmt ");
    EXPECT_EQ(u32(bytes, 16), 16U);
    EXPECT_EQ(u16(bytes, 20), 1U);
    EXPECT_EQ(u16(bytes, 22), 1U);
    EXPECT_EQ(u32(bytes, 24), 16000U);
    // One channel of two-byte samples gives 16000 * 2 = 32000 bytes per second and a block of 2
    // bytes.
    EXPECT_EQ(u32(bytes, 28), 32000U);
    EXPECT_EQ(u16(bytes, 32), 2U);
    EXPECT_EQ(u16(bytes, 34), 16U);
    EXPECT_EQ(bytes.substr(36, 4), "data");
    EXPECT_EQ(u32(bytes, 40), 0U);
}

TEST(WAVEncoder, SizesFollowTheSampleCount)
{
    const std::string bytes = WAVEncoder::encode(PCMBuffer(std::vector<float>(16000, 0.25F)));
    ASSERT_EQ(bytes.size(), 32044U);
    EXPECT_EQ(u32(bytes, 4), 36U + 32000U);
    EXPECT_EQ(u32(bytes, 40), 32000U);
    // 0.25 * 32767 is 8191.75, cut to 8191.
    EXPECT_EQ(sampleAt(bytes, 15999), 8191);
}

TEST(WAVEncoder, SampleConversionClampsAndTruncates)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int16_t out;
    };
    // Samples are scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and becomes 16383, -1e-4
    // gives about -3.28 and becomes -3. Values beyond full scale clamp to 32767 or -32767, so
    // -32768 does not appear, and NaN comes out as 32767.
    const std::vector<Case> cases = {
        {1.0F, 32767},     {-1.0F, -32767}, {0.5F, 16383}, {-0.5F, -16383}, {2.0F, 32767},
        {-3.0F, -32767},   {0.0F, 0},       {NAN, 32767},  {inf, 32767},    {-inf, -32767},
        {0.99999F, 32766}, {1e-5F, 0},      {-1e-4F, -3},
    };
    PCMBuffer buffer;
    for (const auto &c : cases) {
        buffer.samples.push_back(c.in);
    }
    const std::string bytes = WAVEncoder::encode(buffer);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sampleAt(bytes, i), cases[i].out) << "input " << cases[i].in;
    }
}

TEST(WAVEncoder, DecodeReturnsTheSixteenBitValues)
{
    const auto decoded =
        WAVEncoder::decode(WAVEncoder::encode(PCMBuffer({1.0F, 0.5F, -1.0F, 0.0F})));
    ASSERT_TRUE(decoded.has_value());
    // Decoding divides by the same 32767, so full scale returns exactly, while 0.5 comes back as
    // 16383 / 32767, slightly less than went in.
    EXPECT_EQ(*decoded, PCMBuffer({1.0F, 16383.0F / 32767.0F, -1.0F, 0.0F}));
}

TEST(WAVEncoder, DecodeRejectsOtherLayouts)
{
    const std::string good = WAVEncoder::encode(PCMBuffer({0.1F, 0.2F}));
    struct Case {
        const char *name;
        std::string bytes;
    };
    // Each edit works on a fresh copy, so no change carries over into the next case.
    auto edited = [&](auto edit) {
        std::string bytes = good;
        edit(bytes);
        return bytes;
    };
    // The valid file holds two samples, four data bytes, so a data size of 6 overruns it. The huge
    // size guards the bounds check against overflow: in 32 bits, 44 + 0xFFFFFFFF would wrap to 43
    // and seem to fit.
    const std::vector<Case> cases = {
        {"43 bytes", good.substr(0, 43)},
        {"RIFX", edited([](std::string &b) { b[3] = 'X'; })},
        {"non-ASCII identifier", edited([](std::string &b) { b[0] = static_cast<char>(0xD2); })},
        {"not WAVE", edited([](std::string &b) { b.replace(8, 4, "AVI "); })},
        {"no fmt chunk", edited([](std::string &b) { b.replace(12, 4, "junk"); })},
        {"float format 3", edited([](std::string &b) { put16(b, 20, 3); })},
        {"stereo", edited([](std::string &b) { put16(b, 22, 2); })},
        {"44100 Hz", edited([](std::string &b) { put32(b, 24, 44100); })},
        {"8-bit", edited([](std::string &b) { put16(b, 34, 8); })},
        {"LIST chunk at 36", edited([](std::string &b) { b.replace(36, 4, "LIST"); })},
        {"data size past the end", edited([](std::string &b) { put32(b, 40, 6); })},
        {"huge data size", edited([](std::string &b) { put32(b, 40, 0xFFFFFFFF); })},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(WAVEncoder::decode(c.bytes).has_value()) << c.name;
    }
}

TEST(WAVEncoder, DecodeIgnoresWhatItDoesNotExamine)
{
    const std::string good = WAVEncoder::encode(PCMBuffer({0.5F, -0.5F}));
    const PCMBuffer expected({16383.0F / 32767.0F, -16383.0F / 32767.0F});

    EXPECT_EQ(WAVEncoder::decode(good + "trailing junk"), expected);

    std::string loose = good;
    put32(loose, 4, 7);   // RIFF size
    put32(loose, 16, 99); // format chunk size
    put32(loose, 28, 1);  // byte rate
    put16(loose, 32, 9);  // block align
    EXPECT_EQ(WAVEncoder::decode(loose), expected);

    // Neither size holds a whole sample, and the result is an empty buffer, not a failure.
    for (std::uint32_t size : {0U, 1U}) {
        std::string shortData = good;
        put32(shortData, 40, size);
        EXPECT_EQ(WAVEncoder::decode(shortData), PCMBuffer()) << "data size " << size;
    }
    std::string odd = good;
    // Three bytes hold one whole sample; the spare byte is dropped.
    put32(odd, 40, 3);
    EXPECT_EQ(WAVEncoder::decode(odd), PCMBuffer({16383.0F / 32767.0F}));
}

TEST(WAVEncoder, SoxiReadsTheFileAsSixteenKilohertzMonoSixteenBit)
{
    test::TempDir dir;
    std::vector<float> tone(8000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = 0.5F * std::sin(2.0F * 3.14159265F * 440.0F * static_cast<float>(i) / 16000.0F);
    }
    const auto path = dir.write("tone.wav", WAVEncoder::encode(PCMBuffer(tone)));
    // The path becomes part of a shell command, so it is quoted to stay a single argument.
    const std::string quoted = test::shellQuoted(path.string());
    struct Case {
        const char *option;
        const char *expected;
    };
    for (const Case &c : {Case{"-r", "16000\n"}, Case{"-c", "1\n"}, Case{"-b", "16\n"},
                          Case{"-s", "8000\n"}, Case{"-e", "Signed Integer PCM\n"}}) {
        int status = 0;
        EXPECT_EQ(
            test::runCommand(std::string("soxi ") + c.option + " " + quoted + " 2>&1", status),
            c.expected)
            << c.option;
        EXPECT_EQ(status, 0);
    }
}

// A buffer whose 16-bit data would not fit the 32-bit sizes of the header is refused instead of
// being written with wrapped-around sizes. The samples are never touched, so an unbacked
// mapping stands in for 8 GiB of audio.
TEST(WAVEncoder, RefusesMoreSamplesThanTheHeaderCanDescribe)
{
    const std::size_t count = WAVEncoder::maxSampleCount + 1;
    // Touching a PROT_NONE page faults, so encode has to check the count before it reads any
    // sample. MAP_NORESERVE asks the kernel not to reserve swap for the range.
    void *unbacked = ::mmap(nullptr, count * sizeof(float), PROT_NONE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(unbacked, MAP_FAILED);
    const std::span<const float> huge(static_cast<const float *>(unbacked), count);
    try {
        (void)WAVEncoder::encode(huge);
        // Records the failure without leaving the test, so the mapping is still released below.
        ADD_FAILURE() << "encode accepted " << count << " samples";
    } catch (const AudioError &error) {
        EXPECT_EQ(error.kind(), AudioError::Kind::FormatConversionFailed);
        EXPECT_EQ(error.userMessage(),
                  "Audio conversion failed: recording too long for a WAV file");
    }
    ::munmap(unbacked, count * sizeof(float));
}

} // namespace
} // namespace sayvelo
