/*
 * Opens the PEM file and passes its first certificate to Sha256Fingerprint; a file that cannot be
 * opened yields "".
 */
#include "admin/CertificateFingerprint.hpp"

#include "lib/openssl/CertificateFingerprint.hpp"
#include "lib/openssl/OpenSslOwners.hpp"

#include <openssl/pem.h>

namespace zd {

std::string CertificateFingerprint(const std::string& pemPath)
{
    const BioPtr file(BIO_new_file(pemPath.c_str(), "r"));
    if (!file)
        return {};
    const X509Ptr certificate(PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr));
    return Sha256Fingerprint(certificate.get());
}

} // namespace zd
