// A stand-in for the echo-cancellation program: framed requests in, framed replies out. What it
// does comes from AEC_TEST_CHILD_MODE, since the real program takes no arguments.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

// One read from a pipe may bring fewer bytes than asked for, so it loops until `count` are there.
// False at the end of input or on an error; a count of 0 succeeds without reading.
bool readExactly(std::string &into, std::size_t count)
{
    into.assign(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(0, into.data() + done, count - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t bigEndian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast keeps a byte of 0x80 or more from being sign-extended over the higher bits.
        // Bytes 00 00 01 40 give 320.
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    }
    return value;
}

void writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            std::exit(70);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// The announced length is separate from the payload so that a header can promise more than
// follows.
void writeFrame(std::string_view payload, std::uint32_t announced)
{
    const std::string header{static_cast<char>(announced >> 24), static_cast<char>(announced >> 16),
                             static_cast<char>(announced >> 8), static_cast<char>(announced)};
    writeAll(header);
    writeAll(payload);
}

std::vector<std::int16_t> samples(std::string_view block)
{
    std::vector<std::int16_t> out(block.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Low byte first, unlike the frame lengths: 34 12 becomes 0x1234, and FF FF becomes -1.
        out[i] = static_cast<std::int16_t>(static_cast<unsigned char>(block[2 * i]) |
                                           (static_cast<unsigned char>(block[2 * i + 1]) << 8));
    }
    return out;
}

// The microphone block minus the speaker block, sample by sample: both blocks must arrive
// intact for the test to see the expected numbers.
std::string subtract(std::string_view payload)
{
    const std::uint32_t micBytes = bigEndian(payload.substr(0, 4));
    const auto mic = samples(payload.substr(4, micBytes));
    // The payload is a four-byte length, the microphone block, another four-byte length and the
    // speaker block. The second length is skipped, and the speaker block runs to the end: with 4
    // microphone bytes it starts at offset 12.
    const auto speaker = samples(payload.substr(8 + micBytes));
    std::string reply;
    for (std::size_t i = 0; i < mic.size(); ++i) {
        // A speaker block that is shorter counts as silence past its end, so the reply is as long
        // as the microphone block. 1000 minus 300 gives 700, sent as BC 02.
        const int value = mic[i] - (i < speaker.size() ? speaker[i] : 0);
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        reply.push_back(static_cast<char>(sample & 0xFF));
        reply.push_back(static_cast<char>(sample >> 8));
    }
    return reply;
}

} // namespace

int main()
{
    const char *env = std::getenv("AEC_TEST_CHILD_MODE");
    // Any name not tested for below also ends up subtracting.
    const std::string mode = env != nullptr ? env : "subtract";
    if (mode == "exit") {
        return 0;
    }
    std::string header;
    std::string payload;
    // The payload's length is decoded only after a whole header has arrived. Closed input ends the
    // loop, and the program exits with 0.
    for (int served = 0; readExactly(header, 4) && readExactly(payload, bigEndian(header));
         ++served) {
        if (mode == "silent") {
            // The request is still read whole, so the sender sees a missing reply and not a
            // blocked pipe.
            continue;
        }
        if (mode == "oversize") {
            // Announces 4294967295 bytes and sends none of them.
            writeFrame("", 0xFFFFFFFFu);
            continue;
        }
        // `served` counts the requests before this one: the first is answered, the second is read
        // and then the program ends without a reply.
        if (mode == "once" && served == 1) {
            return 0;
        }
        const std::string reply = subtract(payload);
        writeFrame(reply, static_cast<std::uint32_t>(reply.size()));
    }
    return 0;
}
