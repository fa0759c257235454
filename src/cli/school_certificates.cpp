/*
 * Makes a school's certificate authority and the server certificates it signs, all in memory with
 * OpenSSL, and returns each certificate and key as PEM text. NewSchoolAuthority creates a P-256
 * key and a self-issued, self-signed CA certificate. NewServerCertificate reads that pair back
 * from PEM and checks that the key matches the certificate. It then creates a fresh key and a
 * certificate that the authority issues and signs. Both build on new_certificate for the fields
 * they share, and the Free deleter releases every OpenSSL object on each early return.
 */
#include "cli/school_certificates.hpp"

#include <memory>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace taruvo::cli {

namespace {

constexpr long kAuthorityDays = 3650;
// The longest a certificate from a private authority is accepted everywhere
// (Apple's limit); a school runs tls-setup again after that.
constexpr long kServerDays = 825;
// Used to turn day counts into seconds: 825 days give 71,280,000 seconds, well within a long.
constexpr long kSecondsPerDay = 24 * 60 * 60;

// One deleter with an overload per OpenSSL type, so the three unique_ptr aliases share a single
// deleter type.
struct Free {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using X509Ptr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;

// Reports only the oldest queued OpenSSL error and clears the rest, so a later failure is not
// described by a stale reason.
Error openssl_error(std::string_view what) {
    unsigned long code = ERR_get_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return Error::internal(fmt::format("{}: {}", what, reason ? reason : "OpenSSL error"));
}

Result<KeyPtr> new_key() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return fail(openssl_error("failed to generate a key"));
    return key;
}

// BIO_get_mem_data points into the BIO's own buffer, so the text must be copied before the owning
// BioPtr frees it.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(size));
}

std::string certificate_pem(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), certificate);
    return bio_text(out.get());
}

// The key is written with no cipher and no passphrase, so the PEM holds it in the clear.
std::string key_pem(EVP_PKEY* key) {
    BioPtr out(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return bio_text(out.get());
}

// A random positive 127-bit serial: unique without keeping a register.
bool set_random_serial(X509* certificate) {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    // Clearing the top bit keeps the big-endian number positive: a first byte of 0xFF becomes
    // 0x7F, leaving at most 127 significant bits.
    bytes[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
    // The serial is filled in place inside the certificate, and the BIGNUM is freed whether or not
    // that worked.
    bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate)) != nullptr;
    BN_free(number);
    return ok;
}

bool set_name(X509_NAME* name, const std::string& common_name) {
    // A length of -1 means the text runs to its terminating NUL, and a location of -1 appends, so
    // O=Taruvo comes before CN.
    return X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Taruvo"), -1,
                                      -1, 0) == 1 &&
           X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0) == 1;
}

bool add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer is passed so that "keyid:always" and "hash" can be computed. For the authority,
    // issuer and subject are the same certificate.
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) return false;
    bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// The frame both certificates share: version 3, serial, validity (an hour
// back, for clocks that run a little behind), subject and public key.
Result<X509Ptr> new_certificate(EVP_PKEY* key, const std::string& common_name, long days) {
    X509Ptr certificate(X509_new());
    // Version value 2 means X.509 v3, because versions count from zero.
    if (!certificate || X509_set_version(certificate.get(), 2) != 1 || !set_random_serial(certificate.get()) ||
        !X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * kSecondsPerDay) ||
        !set_name(X509_get_subject_name(certificate.get()), common_name) ||
        X509_set_pubkey(certificate.get(), key) != 1)
        return fail(openssl_error("failed to build a certificate"));
    return certificate;
}

Result<KeyPtr> read_key(const std::string& pem) {
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    if (!key) return fail(openssl_error("the authority's key cannot be read"));
    return key;
}

Result<X509Ptr> read_certificate(const std::string& pem) {
    BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    X509Ptr certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
    if (!certificate) return fail(openssl_error("the authority's certificate cannot be read"));
    return certificate;
}

}  // namespace

bool IsIpAddress(const std::string& text) {
    // A failed parse may queue an OpenSSL error, so the queue is cleared before either answer is
    // returned.
    ASN1_OCTET_STRING* parsed = a2i_IPADDRESS(text.c_str());
    ERR_clear_error();
    if (!parsed) return false;
    ASN1_OCTET_STRING_free(parsed);
    return true;
}

bool IsHostName(const std::string& text) {
    std::string_view rest = text;
    if (rest.starts_with("*.")) rest.remove_prefix(2);
    // Once an optional "*." is removed, the rest must be 1 to 253 characters, must not start or
    // end with a dot, and must not start with a hyphen. For example, "*.cbt.lan" is checked as
    // "cbt.lan" and passes, while "a..b" passes this check but fails on the "..".
    if (rest.empty() || rest.size() > 253 || rest.front() == '.' || rest.back() == '.' || rest.front() == '-')
        return false;
    for (char c : rest) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return rest.find("..") == std::string_view::npos;
}

Result<CertificateAndKey> NewSchoolAuthority(const std::string& school_name) {
    auto key = new_key();
    if (!key) return fail(key.error());
    auto certificate = new_certificate(key->get(), school_name, kAuthorityDays);
    if (!certificate) return fail(certificate.error());
    X509* ca = certificate->get();
    // The issuer name copies the certificate's own subject, which makes it self-issued. pathlen:0
    // lets it sign end certificates but no further authorities.
    if (X509_set_issuer_name(ca, X509_get_subject_name(ca)) != 1 ||
        !add_extension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
        !add_extension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign") ||
        !add_extension(ca, ca, NID_subject_key_identifier, "hash") ||
        X509_sign(ca, key->get(), EVP_sha256()) == 0)
        return fail(openssl_error("failed to sign the authority"));
    return CertificateAndKey{certificate_pem(ca), key_pem(key->get())};
}

Result<CertificateAndKey> NewServerCertificate(const CertificateAndKey& authority,
                                               const std::vector<std::string>& names,
                                               const std::vector<std::string>& addresses) {
    auto ca_key = read_key(authority.key_pem);
    if (!ca_key) return fail(ca_key.error());
    auto ca = read_certificate(authority.certificate_pem);
    if (!ca) return fail(ca.error());
    // A mismatched pair is refused before any new key is generated. The check queues an error on
    // failure, so the queue is cleared first.
    if (X509_check_private_key(ca->get(), ca_key->get()) != 1) {
        ERR_clear_error();
        return fail(Error::invalid("the authority's key does not belong to its certificate"));
    }

    std::string alt_names;
    for (const std::string& name : names) alt_names += (alt_names.empty() ? "DNS:" : ",DNS:") + name;
    for (const std::string& address : addresses) alt_names += (alt_names.empty() ? "IP:" : ",IP:") + address;
    // The common name is the first DNS name, or the first address when there are no names, so at
    // least one of the two lists must be non-empty.
    const std::string common_name = !names.empty() ? names.front() : addresses.front();

    auto key = new_key();
    if (!key) return fail(key.error());
    auto certificate = new_certificate(key->get(), common_name, kServerDays);
    if (!certificate) return fail(certificate.error());
    X509* server = certificate->get();
    // The issuer name comes from the authority's subject, and the signature uses the authority's
    // key rather than the server's new one.
    if (X509_set_issuer_name(server, X509_get_subject_name(ca->get())) != 1 ||
        !add_extension(server, ca->get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !add_extension(server, ca->get(), NID_key_usage, "critical,digitalSignature") ||
        !add_extension(server, ca->get(), NID_ext_key_usage, "serverAuth") ||
        !add_extension(server, ca->get(), NID_subject_key_identifier, "hash") ||
        !add_extension(server, ca->get(), NID_authority_key_identifier, "keyid:always") ||
        !add_extension(server, ca->get(), NID_subject_alt_name, alt_names) ||
        X509_sign(server, ca_key->get(), EVP_sha256()) == 0)
        return fail(openssl_error("failed to sign the server certificate"));
    // Returns the server's own new key, not the authority's key.
    return CertificateAndKey{certificate_pem(server), key_pem(key->get())};
}

}  // namespace taruvo::cli
