// A throw-away certificate authority and a server certificate it signed, for TLS tests.
#pragma once

#include "TestSupport/TempDir.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace sayvelo::test {

/// Generates, in a private temporary folder, a fresh CA and a server certificate for
/// `hostNames` (DNS names in the subject alternative name) signed by it, as PEM files. Clients
/// trust the CA file; servers use the certificate and key. Owned by the test.
class TestCertificates {
public:
    explicit TestCertificates(std::vector<std::string> hostNames = {"localhost"});

    const std::filesystem::path &caFile() const { return m_caFile; }
    const std::filesystem::path &certificateFile() const { return m_certificateFile; }
    const std::filesystem::path &privateKeyFile() const { return m_privateKeyFile; }

private:
    TempDir m_dir;
    std::filesystem::path m_caFile;
    std::filesystem::path m_certificateFile;
    std::filesystem::path m_privateKeyFile;
};

} // namespace sayvelo::test
