/*
 * Formats a certificate's SHA-256 digest as upper-case hex byte pairs joined by colons. A null
 * certificate or a failed digest gives an empty string.
 */
#include "lib/openssl/CertificateFingerprint.hpp"

#include <openssl/evp.h>

namespace zd {

std::string Sha256Fingerprint(const X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (certificate == nullptr || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i > 0)
            text += ':';
        // High nibble first: 0xA5 becomes "A5".
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

} // namespace zd
