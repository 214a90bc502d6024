// Certificate generation with the OpenSSL API: an EC P-256 CA and a server certificate.
#include "TestSupport/TestCertificates.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace sayvelo::test {
namespace {

// Builds a throwaway CA and a server certificate signed by it, and writes both certificates and
// the server's key as PEM files into a temporary folder. The constructor does all the work through
// the helpers here, in a fixed order: key, certificate fields, extensions, signature, files.
// OpenSSL objects are held by unique_ptr, so a failed check() releases them as the exception
// passes.
struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

void check(bool ok, const char *what)
{
    if (!ok) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key makeKey()
{
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// The issuer matters for extensions derived from it, such as the authority key identifier; a
// self-signed certificate is passed as its own issuer.
void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
    check(extension != nullptr, "extension");
    // X509_add_ext() stores a copy, so the extension made here still has to be freed.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A null issuer makes the certificate name itself as issuer. The result is unsigned: extensions
// come next, and the signature must cover them.
Cert makeCertificate(EVP_PKEY *key, const std::string &commonName, X509 *issuer, long serial)
{
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past tolerates a peer whose clock runs slightly behind; the end is
    // 24 hours from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    return cert;
}

// Writes the certificate when cert is set and ignores key; with a null cert it writes the key,
// unencrypted.
void writePem(const std::filesystem::path &path, X509 *cert, EVP_PKEY *key)
{
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    check(file != nullptr, "open output file");
    const bool ok =
        cert ? PEM_write_X509(file.get(), cert) == 1
             : PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    check(ok, "write PEM");
}

} // namespace

TestCertificates::TestCertificates(std::vector<std::string> hostNames)
    : m_caFile(m_dir.file("ca.pem")), m_certificateFile(m_dir.file("server.pem")),
      m_privateKeyFile(m_dir.file("server-key.pem"))
{
    const Key caKey = makeKey();
    const Cert ca = makeCertificate(caKey.get(), "Sayvelo Test CA", nullptr, 1);
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // "hash" is computed from the public key, which makeCertificate() has already set. The
    // server's authority key identifier below copies this value, so it must exist by then.
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "sign CA");

    const Key serverKey = makeKey();
    // The serial differs from the CA's 1, since an issuer's certificates are told apart by serial
    // number.
    const Cert server =
        makeCertificate(serverKey.get(), hostNames.empty() ? "server" : hostNames[0], ca.get(), 2);
    std::string alternativeNames;
    for (const auto &host : hostNames) {
        // Host names a and b give "DNS:a,DNS:b". With no names the extension is left out, and the
        // common name falls back to "server".
        alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + host;
    }
    addExtension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    if (!alternativeNames.empty()) {
        addExtension(server.get(), ca.get(), NID_subject_alt_name, alternativeNames);
    }
    addExtension(server.get(), ca.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "sign server certificate");

    // The CA's key is not written out, so nothing more can be signed with it once the constructor
    // returns.
    writePem(m_caFile, ca.get(), nullptr);
    writePem(m_certificateFile, server.get(), nullptr);
    writePem(m_privateKeyFile, nullptr, serverKey.get());
}

} // namespace sayvelo::test
