#include "admin/CertificateFingerprint.hpp"

#include "lib/openssl/OpenSslOwners.hpp"

#include <openssl/pem.h>

namespace zd {

std::string CertificateFingerprint(const std::string& pemPath)
{
    const BioPtr file(BIO_new_file(pemPath.c_str(), "r"));
    if (!file)
        return {};
    const X509Ptr certificate(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate.get(), EVP_sha256(), digest, &length) != 1)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

} // namespace zd
