// Checking a downloaded update against the publisher's Ed25519 key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// An Ed25519 public key. Plain value; any thread.
class UpdatePublicKey {
public:
    /// The key from its base64 text (32 bytes once decoded); none for any other text.
    static std::optional<UpdatePublicKey> fromBase64(std::string_view text);

    /// True when `signatureBase64` (64 bytes once decoded) is this key's signature of `data`.
    /// A malformed signature is simply not valid.
    bool verify(std::string_view data, std::string_view signatureBase64) const;

private:
    std::array<std::uint8_t, 32> m_key{};
};

/// Decodes standard base64 (white space ignored); none when the text is not base64.
std::optional<std::string> decodeBase64(std::string_view text);

} // namespace sayvelo
