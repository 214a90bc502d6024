// The recorded presenter and the signer.
#include "UpdateTestSupport.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace sayvelo::test {

// Stands in for the update dialogs and for whoever signs the updates. Each presented alert becomes
// an entry that keeps its callback; choose later calls it in place of a click, and dismiss only
// marks entries, so closed alerts can still be inspected. TestSigner makes one key pair when
// constructed and uses it for both the public key and the signatures, so the two match only within
// one signer.
void RecordingUpdateAlerts::present(const UpdateAlert &alert, Choice onChoice)
{
    entries.push_back({alert, std::move(onChoice), false});
}

void RecordingUpdateAlerts::dismiss(UpdateAlert::Kind kind)
{
    for (auto &entry : entries) {
        if (entry.alert.kind == kind) {
            entry.dismissed = true;
        }
    }
}

std::vector<UpdateAlert::Kind> RecordingUpdateAlerts::kinds() const
{
    std::vector<UpdateAlert::Kind> result;
    for (const auto &entry : entries) {
        result.push_back(entry.alert.kind);
    }
    return result;
}

void RecordingUpdateAlerts::choose(UpdateAlert::Kind kind, std::size_t button)
{
    // Searches from the newest entry, since repeated checks can leave several alerts of one kind.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->alert.kind == kind) {
            // Moved out before the call because the callback may present another alert, and the
            // growing vector would then invalidate entry. Pick a button only once per alert.
            auto choice = std::move(entry->onChoice);
            choice(button);
            return;
        }
    }
    throw std::logic_error("no such alert");
}

std::string encodeBase64(const std::string &bytes)
{
    // Every three bytes begun take four characters, plus one for the NUL that EVP_EncodeBlock
    // writes. A 32-byte key needs 4 * 11 + 1 = 45; the resize then cuts it to 44.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                                       reinterpret_cast<const unsigned char *>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

TestSigner::TestSigner() : m_key(nullptr)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &m_key);
    EVP_PKEY_CTX_free(context);
}

TestSigner::~TestSigner()
{
    EVP_PKEY_free(m_key);
}

std::string TestSigner::publicKeyBase64() const
{
    std::string key(32, '\0');
    std::size_t length = key.size();
    EVP_PKEY_get_raw_public_key(m_key, reinterpret_cast<unsigned char *>(key.data()), &length);
    return encodeBase64(key);
}

std::string TestSigner::signBase64(const std::string &data) const
{
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named and the data is signed in a single call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(data.data()), data.size());
    EVP_MD_CTX_free(context);
    return encodeBase64(signature);
}

} // namespace sayvelo::test
