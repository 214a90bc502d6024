// Percent-encoding of query values.
#include "TranscriptionKit/PercentEncoding.hpp"

namespace sayvelo {

// Keeps ASCII letters, digits and "-._~" as they are and turns other bytes into "%" and two
// upper-case hex digits, so a space becomes "%20".
std::string percentEncodedQueryValue(std::string_view value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : value) {
        // A plain char may be signed; without this cast a byte such as 0xC3 could give a negative
        // index into kHex.
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

} // namespace sayvelo
