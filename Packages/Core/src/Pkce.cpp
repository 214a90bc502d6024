// One PKCE implementation for every sign-in that goes through the browser.
#include "Core/Pkce.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace sayvelo::Pkce {
namespace {

// Makes a PKCE verifier from 32 random bytes and its challenge from the SHA-256 digest of the
// verifier's text, not of those bytes. Both come out as base64url without padding.
std::string base64URL(const unsigned char *bytes, std::size_t count)
{
    // Four characters for each started group of three bytes: 32 bytes take 44, and 43 remain once
    // the padding is dropped. The terminating zero EVP_EncodeBlock adds falls on the string's own
    // terminator.
    std::string encoded(4 * ((count + 2) / 3), '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(encoded.data()), bytes,
                                       static_cast<int>(count));
    encoded.resize(static_cast<std::size_t>(length));
    std::string out;
    for (const char c : encoded) {
        if (c == '+') {
            out.push_back('-');
        } else if (c == '/') {
            out.push_back('_');
        } else if (c != '=') {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::string makeVerifier()
{
    std::vector<unsigned char> bytes(32);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        throw std::runtime_error("the secure random generator failed");
    }
    return base64URL(bytes.data(), bytes.size());
}

std::string challenge(std::string_view verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(verifier.data()), verifier.size(), digest);
    return base64URL(digest, sizeof digest);
}

} // namespace sayvelo::Pkce
