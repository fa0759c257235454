#pragma once
// The school's certificate authority for students' devices to trust: only
// its certificate, never a key.
#include <optional>
#include <string>

#include "http/call.hpp"

namespace taruvo::http {

// Where the authority's certificate is offered, and the page that explains
// how to trust it. Both are answered on plain HTTP too, since a device
// needs them before it trusts the server's HTTPS.
inline constexpr const char* kAuthorityCertificatePath = "/api/tls/ca-certificate";
inline constexpr const char* kTrustPagePath = "/sertifikat.html";

class CertificateHandler {
public:
    // `authority_pem`: the authority at the end of the server's certificate
    // chain; nullopt without HTTPS or when the chain carries none.
    explicit CertificateHandler(std::optional<std::string> authority_pem) : authority_pem_(std::move(authority_pem)) {}

    // GET /api/tls/ca-certificate: the PEM file, as a download.
    Response DownloadAuthority(Call& call);

private:
    std::optional<std::string> authority_pem_;
};

}  // namespace taruvo::http
