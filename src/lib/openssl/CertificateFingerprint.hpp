#pragma once

#include <openssl/x509.h>

#include <string>

namespace zd {

// The SHA-256 fingerprint of a certificate as "AB:CD:...", the form
// `openssl x509 -noout -fingerprint -sha256` prints; empty for null or when
// the digest fails. Never throws apart from allocation.
std::string Sha256Fingerprint(const X509* certificate);

} // namespace zd
