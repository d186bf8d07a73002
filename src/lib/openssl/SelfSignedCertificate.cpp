/*
 * Makes a self-signed RSA certificate and key for a host name and stores both as PEM files. Both
 * are built in memory, with the extensions added before signing so that the signature covers them.
 * Each PEM text then goes to its file through a whole-file replacement, the key first and
 * owner-only. LocalHostName supplies a host name to use.
 */
#include "lib/openssl/SelfSignedCertificate.hpp"

#include "lib/openssl/OpenSslOwners.hpp"
#include "lib/posix/FileReplacement.hpp"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>


namespace zd {
namespace {

constexpr int kKeyBits = 2048;
constexpr long kValidSeconds = 10L * 365 * 24 * 3600;

void AddExtension(X509* certificate, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject, so "hash" takes the subject key identifier from
    // its own public key, which must already be set.
    X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
    X509ExtensionPtr extension(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    if (!extension || X509_add_ext(certificate, extension.get(), -1) != 1)
        throw TlsError(OpenSslErrorText("Could not add a certificate extension"));
}

std::string PemText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The memory BIO's data is not NUL-terminated, so the reported length bounds the copy.
    return std::string(data, static_cast<std::size_t>(size));
}

} // namespace

void MakeSelfSignedCertificate(const std::string& certFile, const std::string& keyFile,
                               const std::string& hostName)
{
    EvpPkeyPtr key(EVP_RSA_gen(kKeyBits));
    if (!key)
        throw TlsError(OpenSslErrorText("Could not make an RSA key"));

    X509Ptr certificate(X509_new());
    if (!certificate)
        throw TlsError(OpenSslErrorText("X509_new"));
    // Version value 2 marks an X.509 v3 certificate, which the extensions need.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[8];
    if (RAND_bytes(serial, sizeof serial) != 1)
        throw TlsError(OpenSslErrorText("RAND_bytes"));
    // Clearing the top bit keeps the 64-bit serial positive in its DER encoding.
    serial[0] &= 0x7F;  // a positive serial number
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    const bool serialSet = number != nullptr
        && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get())) != nullptr;
    // Freed whether or not the conversion worked.
    BN_free(number);
    if (!serialSet)
        throw TlsError(OpenSslErrorText("Could not set the serial number"));
    // Valid from an hour ago, so a client whose clock is slightly behind still accepts it, and
    // valid for 3650 days.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), kValidSeconds);
    X509_set_pubkey(certificate.get(), key.get());

    X509_NAME* name = X509_get_subject_name(certificate.get());
    const auto* cn = reinterpret_cast<const unsigned char*>(hostName.c_str());
    const auto* org = reinterpret_cast<const unsigned char*>("ZO Davizi");
    // The issuer is set to the subject name, which makes the certificate self-signed.
    if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, org, -1, -1, 0) != 1
        || X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1
        || X509_set_issuer_name(certificate.get(), name) != 1)
        throw TlsError(OpenSslErrorText("Could not set the certificate's name"));

    AddExtension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment,keyCertSign");
    AddExtension(certificate.get(), NID_subject_key_identifier, "hash");
    std::string names = "DNS:" + hostName;
    if (hostName != "localhost")
        names += ",DNS:localhost";
    names += ",IP:127.0.0.1";
    AddExtension(certificate.get(), NID_subject_alt_name, names);

    if (X509_sign(certificate.get(), key.get(), EVP_sha256()) == 0)
        throw TlsError(OpenSslErrorText("Could not sign the certificate"));

    BioPtr keyPem(BIO_new(BIO_s_mem()));
    BioPtr certPem(BIO_new(BIO_s_mem()));
    // The private key is written as PEM without a cipher.
    if (!keyPem || !certPem
        || PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certPem.get(), certificate.get()) != 1)
        throw TlsError(OpenSslErrorText("Could not write the certificate"));

    // Each file appears whole or not at all: a half-written pair would stop
    // every later start.
    ReplaceFileContent(keyFile, PemText(keyPem.get()), FilePermissions::OwnerOnly);
    ReplaceFileContent(certFile, PemText(certPem.get()));
}

std::string LocalHostName()
{
    char name[256] = {};
    // Passing one byte less than the zero-filled array keeps a terminating NUL even when the name
    // is cut short. A failure or an empty name gives "localhost".
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return "localhost";
    return name;
}

} // namespace zd
