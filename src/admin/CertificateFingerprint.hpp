#pragma once

#include <string>

namespace zd {

// The SHA-256 fingerprint of the first certificate in the PEM file, as
// colon-separated upper-case hexadecimal pairs (as `openssl x509
// -fingerprint -sha256` prints it); "" when the file holds none. Never
// throws apart from allocation.
std::string CertificateFingerprint(const std::string& pemPath);

} // namespace zd
