// A recorded alert presenter and an Ed25519 signer for the updater's tests.
#pragma once

#include <Updater/UpdateAlerts.hpp>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace sayvelo::test {

/// Keeps every alert with its choice callback so a test can pick a button. Main thread only.
class RecordingUpdateAlerts final : public UpdateAlertPresenter {
public:
    struct Entry {
        UpdateAlert alert;
        Choice onChoice;
        bool dismissed = false;
    };

    void present(const UpdateAlert &alert, Choice onChoice) override;
    void dismiss(UpdateAlert::Kind kind) override;
    void revealFile(const std::filesystem::path &file) override { revealed.push_back(file); }

    /// The kinds shown so far, in order.
    std::vector<UpdateAlert::Kind> kinds() const;
    /// Picks `button` on the last alert of `kind`.
    void choose(UpdateAlert::Kind kind, std::size_t button);

    std::vector<Entry> entries;
    std::vector<std::filesystem::path> revealed;
};

/// A fresh Ed25519 key pair.
class TestSigner {
public:
    TestSigner();
    ~TestSigner();
    std::string publicKeyBase64() const;
    std::string signBase64(const std::string &data) const;

private:
    EVP_PKEY *m_key;
};

std::string encodeBase64(const std::string &bytes);

} // namespace sayvelo::test
