#pragma once
// The server's certificate and key, read and checked once at start: a
// missing, unreadable or mismatched file must stop the start with a clear
// reason rather than surface as failed handshakes in the classrooms.
#include <optional>
#include <string>

#include "common/error.hpp"

namespace taruvo::http {

struct TlsFiles {
    std::string certificate_chain_pem;  // the server's certificate, then any authorities
    std::string private_key_pem;        // never served, never logged
    // The authority at the end of the chain, when the chain carries one
    // (as `taruvo tls-setup` writes it): offered to students' devices to trust.
    std::optional<std::string> authority_pem;
    // The names and addresses the certificate is for (subjectAltName), for the log.
    std::string subject_names;

    TlsFiles() = default;
    TlsFiles(TlsFiles&&) noexcept = default;
    TlsFiles& operator=(TlsFiles&&) noexcept = default;
    // The key is wiped from memory when it goes.
    ~TlsFiles();
};

// Reads both files; fails with the file's name and what is wrong with it.
Result<TlsFiles> LoadTlsFiles(const std::string& certificate_path, const std::string& key_path);

}  // namespace taruvo::http
