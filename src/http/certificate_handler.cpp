/*
 * Serves the configured certificate authority's PEM as a file download, or answers with a 404 JSON
 * error when none is configured.
 */
#include "http/certificate_handler.hpp"

#include "http/download.hpp"
#include "http/envelope.hpp"

namespace taruvo::http {

Response CertificateHandler::DownloadAuthority(Call&) {
    if (!authority_pem_)
        return JSONError(404, "Server ini tidak memakai sertifikat dari otoritas sekolah (CA), tidak ada yang perlu diunduh.");
    Response w;
    w.body = *authority_pem_;
    // The type browsers and Android hand to their certificate installer.
    w.headers.set("Content-Type", "application/x-x509-ca-cert");
    w.headers.set("Content-Disposition", AttachmentDisposition("taruvo-ca.crt"));
    // no-cache makes clients revalidate before reusing a stored copy.
    w.headers.set("Cache-Control", "no-cache");
    return w;
}

}  // namespace taruvo::http
