// UUID generation and text conversion.
#include "Core/Uuid.hpp"

#include <openssl/rand.h>

#include <stdexcept>

namespace sayvelo {
namespace {

// Makes random version 4 UUIDs and converts UUIDs to and from the 36-character dashed text.
// Parsing takes hex digits of either case through a helper that answers -1 for anything else, and
// yields nullopt on any deviation from the layout. Both string forms share one formatter and
// differ only in the digit table they pass.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string format(const Uuid::Bytes &bytes, const char *digits)
{
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes go before these bytes, giving groups of 8-4-4-4-12 digits: 32 digits and 4 dashes
        // make the 36 reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

} // namespace

Uuid Uuid::random()
{
    Bytes bytes;
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Without a working random source no identifier is safe to hand out.
        throw std::runtime_error("the system's random source failed");
    }
    // The high four bits become version 4 and the low four stay random: 0xAB turns into 0x4B.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    // The top two bits become 10, the RFC variant: 0xFF turns into 0xBF.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // Stays in range because the length is exactly 36 and the last digit pair starts at index
        // 34; the 16 pairs also fill the byte array exactly.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::uppercaseString() const
{
    return format(m_bytes, "0123456789ABCDEF");
}

std::string Uuid::lowercaseString() const
{
    return format(m_bytes, "0123456789abcdef");
}

} // namespace sayvelo
