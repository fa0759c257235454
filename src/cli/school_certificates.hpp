#pragma once
// The school's own certificate authority and the server's certificate it
// signs, made with OpenSSL's library (ECDSA P-256: small keys and fast
// handshakes for a classroom connecting at once).
#include <string>
#include <vector>

#include "common/error.hpp"

namespace taruvo::cli {

struct CertificateAndKey {
    std::string certificate_pem;
    std::string key_pem;
};

// A new authority, valid for ten years: installed once on every student
// device, so it outlives the server certificates it signs.
Result<CertificateAndKey> NewSchoolAuthority(const std::string& school_name);

// A server certificate for the names and IPv4/IPv6 addresses (all in its
// subjectAltName), signed by the authority.
Result<CertificateAndKey> NewServerCertificate(const CertificateAndKey& authority,
                                               const std::vector<std::string>& names,
                                               const std::vector<std::string>& addresses);

// Whether text is an IPv4 or IPv6 address as OpenSSL reads it.
bool IsIpAddress(const std::string& text);
// Whether text is a usable DNS name (letters, digits, '-', '.', optionally a leading "*.").
bool IsHostName(const std::string& text);

}  // namespace taruvo::cli
