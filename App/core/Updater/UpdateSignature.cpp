// Ed25519 verification through OpenSSL's one-shot interface (Ed25519 signs the whole message).
#include "Updater/UpdateSignature.hpp"

#include <openssl/evp.h>

#include <cctype>
#include <memory>

namespace sayvelo {

// Turns base64 text into raw bytes and uses them to check Ed25519 signatures. The key and the
// signature both pass through decodeBase64, and their decoded sizes, 32 and 64 bytes, are tested
// before OpenSSL sees them. A key is kept as plain bytes, and each verify call builds its own
// OpenSSL key and context from them, so calls share no OpenSSL state.
std::optional<std::string> decodeBase64(std::string_view text)
{
    std::string compact;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) {
            compact.push_back(c);
        }
    }
    // Base64 without its padding is refused, not completed. The check also guarantees the four
    // characters that the reads of the last two positions below rely on.
    if (compact.empty() || compact.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string decoded(compact.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(decoded.data()),
                                       reinterpret_cast<const unsigned char *>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = 0;
    // A 32-byte key is 44 characters ending in one "=": 33 decoded bytes less 1. A 64-byte
    // signature is 88 characters ending in two: 66 less 2.
    if (compact.back() == '=') {
        ++padding;
        if (compact[compact.size() - 2] == '=') {
            ++padding;
        }
    }
    decoded.resize(static_cast<std::size_t>(length) - padding);
    return decoded;
}

std::optional<UpdatePublicKey> UpdatePublicKey::fromBase64(std::string_view text)
{
    auto bytes = decodeBase64(text);
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    UpdatePublicKey key;
    std::copy(bytes->begin(), bytes->end(), key.m_key.begin());
    return key;
}

bool UpdatePublicKey::verify(std::string_view data, std::string_view signatureBase64) const
{
    auto signature = decodeBase64(signatureBase64);
    if (!signature || signature->size() != 64) {
        return false;
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, m_key.data(), m_key.size()),
        &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL rejects a
    // separate digest here.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Only 1 means a valid signature; 0 (mismatch) and negative values (errors) both come out as
    // false.
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char *>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char *>(data.data()),
                            data.size()) == 1;
}

} // namespace sayvelo
