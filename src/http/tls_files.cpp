/*
 * Reads the certificate chain file and the private key file into memory with a size cap, then uses
 * OpenSSL to check them before the server starts. The chain must hold at least one PEM
 * certificate, the key must parse and match the first certificate, and that certificate must not
 * be past its end date. When the chain has more than one certificate and the last is marked as a
 * CA, that last one is kept as the authority, and the first certificate's DNS and IPv4 subject
 * names are collected for the log. Each OpenSSL object is owned by a unique_ptr with its matching
 * free function, and the error queue is cleared at the start and after each expected failure, so a
 * reported reason comes from this load.
 */
#include "http/tls_files.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace taruvo::http {

namespace {

// PEM files are a few kilobytes; anything far larger is not one.
constexpr std::streamsize kMaxPemBytes = 1024 * 1024;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// OpenSSL's own reason for the last failure, then its queue emptied.
std::string openssl_reason() {
    unsigned long code = ERR_peek_last_error();
    // A zero code means nothing was queued, which here means the PEM reader found no data; a
    // nonzero code with no reason string reads as unknown.
    std::string reason = code ? ERR_reason_error_string(code) ? ERR_reason_error_string(code) : "unknown" : "no PEM data";
    ERR_clear_error();
    return reason;
}

Result<std::string> read_pem_file(const std::string& path, const char* setting) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(Error::invalid(fmt::format("{} {}: cannot be read: {}", setting, path, std::strerror(errno))));
    std::string text;
    // Reading one byte past the limit tells a file of exactly the limit from a larger one: a
    // 1,048,576-byte file reads whole and passes, while any larger file fills 1,048,577 bytes and
    // fails below.
    text.resize(static_cast<size_t>(kMaxPemBytes) + 1);
    in.read(text.data(), kMaxPemBytes + 1);
    // A short read only sets eof and fail, which is expected here; only bad means the read itself
    // failed.
    if (in.bad()) return fail(Error::invalid(fmt::format("{} {}: cannot be read", setting, path)));
    text.resize(static_cast<size_t>(in.gcount()));
    if (static_cast<std::streamsize>(text.size()) > kMaxPemBytes)
        return fail(Error::invalid(fmt::format("{} {}: too large for a PEM file", setting, path)));
    return text;
}

// The memory BIO reads the string's buffer without copying it, so the string must outlive the BIO.
BioPtr memory_bio(const std::string& text) { return BioPtr(BIO_new_mem_buf(text.data(), static_cast<int>(text.size()))); }

std::string to_pem(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), certificate);
    char* data = nullptr;
    long size = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// X509_check_ca returns a positive value for a certificate usable as a CA and 0 when it is not.
bool is_authority(X509* certificate) { return X509_check_ca(certificate) > 0; }

std::string subject_names_of(X509* certificate) {
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return "";
    std::string out;
    for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        std::string text;
        if (name->type == GEN_DNS) {
            text.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                        static_cast<size_t>(ASN1_STRING_length(name->d.dNSName)));
        } else if (name->type == GEN_IPADD) {
            const unsigned char* bytes = ASN1_STRING_get0_data(name->d.iPAddress);
            if (ASN1_STRING_length(name->d.iPAddress) == 4)
                text = fmt::format("{}.{}.{}.{}", bytes[0], bytes[1], bytes[2], bytes[3]);
            else
                text = "(IPv6)";
        }
        // Other name kinds, such as email or URI entries, leave text empty and are skipped, so the
        // result joins only DNS names and addresses with ", ".
        if (text.empty()) continue;
        if (!out.empty()) out += ", ";
        out += text;
    }
    GENERAL_NAMES_free(names);
    return out;
}

}  // namespace

TlsFiles::~TlsFiles() {
    // Wipes the key bytes before the string frees its storage.
    if (!private_key_pem.empty()) OPENSSL_cleanse(private_key_pem.data(), private_key_pem.size());
}

Result<TlsFiles> LoadTlsFiles(const std::string& certificate_path, const std::string& key_path) {
    // Starts from an empty error queue so that openssl_reason reports only errors raised by this
    // load.
    ERR_clear_error();
    TlsFiles files;
    auto chain_text = read_pem_file(certificate_path, "TLS_CERT_FILE");
    if (!chain_text) return fail(chain_text.error());
    files.certificate_chain_pem = std::move(*chain_text);
    auto key_text = read_pem_file(key_path, "TLS_KEY_FILE");
    if (!key_text) return fail(key_text.error());
    files.private_key_pem = std::move(*key_text);
    OPENSSL_cleanse(key_text->data(), key_text->size());

    std::vector<X509Ptr> chain;
    BioPtr chain_bio = memory_bio(files.certificate_chain_pem);
    // Certificates are taken in file order until the first read fails, so chain.front() is the
    // first PEM certificate in the file.
    while (X509* certificate = PEM_read_bio_X509(chain_bio.get(), nullptr, nullptr, nullptr))
        chain.emplace_back(certificate);
    ERR_clear_error();  // the end of the file reads as an error
    if (chain.empty())
        return fail(Error::invalid(
            fmt::format("TLS_CERT_FILE {}: holds no PEM certificate (BEGIN CERTIFICATE)", certificate_path)));

    BioPtr key_bio = memory_bio(files.private_key_pem);
    KeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
    if (!key)
        return fail(Error::invalid(fmt::format("TLS_KEY_FILE {}: holds no readable PEM private key ({})", key_path,
                                               openssl_reason())));
    // The key is matched only against the first certificate, so the server's own certificate must
    // come first in the file.
    if (X509_check_private_key(chain.front().get(), key.get()) != 1) {
        ERR_clear_error();
        return fail(Error::invalid(fmt::format(
            "TLS_KEY_FILE {} does not belong to the certificate in TLS_CERT_FILE {}", key_path, certificate_path)));
    }
    // A negative result means the end date is earlier than now; the start date is not compared.
    if (X509_cmp_current_time(X509_get0_notAfter(chain.front().get())) < 0)
        return fail(Error::invalid(fmt::format("TLS_CERT_FILE {}: the certificate has expired", certificate_path)));

    // A single certificate is never treated as its own authority, however it is marked.
    if (chain.size() > 1 && is_authority(chain.back().get())) files.authority_pem = to_pem(chain.back().get());
    files.subject_names = subject_names_of(chain.front().get());
    return files;
}

}  // namespace taruvo::http
