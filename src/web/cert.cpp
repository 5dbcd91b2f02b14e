#include "web/cert.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <expected>
#include <memory>
#include <string>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"
#include "settings/config_dir.h"

namespace nv::web {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGenerator = "OpenSSL certificate generation failed: ";
// localhost, both loopback addresses and a .local name for the product, in this order.
constexpr const char* kAltNames = "DNS:localhost,IP:127.0.0.1,IP:::1,DNS:nembraviewerpro.local";

template <auto Free>
struct Deleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using TimePtr = std::unique_ptr<ASN1_TIME, Deleter<ASN1_TIME_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
using IntPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION_free>>;

std::string openssl_error(std::string_view what) {
    std::string text(what);
    if (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text += ": ";
        text += buf;
    }
    ERR_clear_error();
    return kGenerator + text;
}

std::string to_crlf(std::string_view pem) {
    std::string out;
    out.reserve(pem.size() + pem.size() / 64 + 2);
    for (char c : pem) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

template <typename Write>
std::expected<std::string, std::string> pem_text(Write&& write, std::string_view what) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || !write(bio.get())) return std::unexpected(openssl_error(what));
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return to_crlf(std::string_view(data, static_cast<std::size_t>(n)));
}

// Serial: the first 20 bytes of SHA-256 over the uncompressed public point, top bit cleared.
std::expected<void, std::string> set_serial(X509* cert, EVP_PKEY* key) {
    unsigned char point[133];
    std::size_t point_len = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &point_len))
        return std::unexpected(openssl_error("public key"));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(point, point_len, digest);
    digest[0] &= 0x7f;
    BnPtr bn(BN_bin2bn(digest, 20, nullptr));
    IntPtr serial(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
    if (!serial || !X509_set_serialNumber(cert, serial.get())) return std::unexpected(openssl_error("serial number"));
    return {};
}

std::expected<void, std::string> set_validity(X509* cert) {
    TimePtr not_before(ASN1_TIME_new()), not_after(ASN1_TIME_new());
    if (!not_before || !not_after || !ASN1_TIME_set_string_X509(not_before.get(), "19750101000000Z") ||
        !ASN1_TIME_set_string_X509(not_after.get(), "40960101000000Z") ||
        !X509_set1_notBefore(cert, not_before.get()) || !X509_set1_notAfter(cert, not_after.get()))
        return std::unexpected(openssl_error("validity"));
    return {};
}

struct GeneratedPair {
    std::string certificate_pem, key_pem;
};

std::expected<GeneratedPair, std::string> generate_pair() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    if (!key) return std::unexpected(openssl_error("key generation"));
    X509Ptr cert(X509_new());
    if (!cert || !X509_set_version(cert.get(), X509_VERSION_3)) return std::unexpected(openssl_error("certificate"));
    if (auto r = set_serial(cert.get(), key.get()); !r) return std::unexpected(r.error());
    if (auto r = set_validity(cert.get()); !r) return std::unexpected(r.error());
    X509_NAME* name = X509_get_subject_name(cert.get());
    if (!X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("NembraViewer3 web viewer"), -1, -1, 0) ||
        !X509_set_issuer_name(cert.get(), name) || !X509_set_pubkey(cert.get(), key.get()))
        return std::unexpected(openssl_error("subject"));
    ExtPtr san(X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, kAltNames));
    if (!san || !X509_add_ext(cert.get(), san.get(), -1)) return std::unexpected(openssl_error("alternative names"));
    if (!X509_sign(cert.get(), key.get(), EVP_sha256())) return std::unexpected(openssl_error("signing"));

    auto cert_pem = pem_text([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()) == 1; }, "certificate PEM");
    if (!cert_pem) return std::unexpected(cert_pem.error());
    // PKCS#8 "PRIVATE KEY" block, unencrypted.
    auto key_pem = pem_text(
        [&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; },
        "key PEM");
    if (!key_pem) return std::unexpected(key_pem.error());
    return GeneratedPair{std::move(*cert_pem), std::move(*key_pem)};
}

}  // namespace

std::optional<CertificatePaths> ensure_tls_certificate() {
    auto dir = settings::user_config_dir();
    if (!dir) return std::nullopt;
    return ensure_tls_certificate_in(*dir);
}

std::optional<CertificatePaths> ensure_tls_certificate_in(const fs::path& config_dir) {
    std::error_code ec;
    fs::create_directories(config_dir, ec);
    std::string dir_error = ec ? ec.message() : std::string();
    if (!ec) {
        if (auto made = platform::make_private_dir(config_dir); !made) dir_error = made.error();
    }
    if (!dir_error.empty()) {
        log::error(log::kNetworking, "Failed to create config dir for TLS cert: {}", log::escape_control(dir_error));
        return std::nullopt;
    }
    CertificatePaths paths{config_dir / "webserver-cert.pem", config_dir / "webserver-key.pem"};
    // Both present (whatever they hold): used as they are.
    auto present = [](const fs::path& p) {
        std::error_code e;
        return fs::exists(fs::status(p, e));
    };
    if (present(paths.certificate) && present(paths.key)) return paths;

    auto pair = generate_pair();
    std::string failure;
    if (!pair) {
        failure = pair.error();
    } else if (auto w = platform::write_file_replacing(paths.certificate, pair->certificate_pem, 0644); !w) {
        failure = "write cert: " + w.error();
    } else if (auto k = platform::write_file_replacing(paths.key, pair->key_pem, 0600); !k) {
        failure = "write key: " + k.error();
    }
    OPENSSL_cleanse(pair ? pair->key_pem.data() : nullptr, pair ? pair->key_pem.size() : 0);
    if (!failure.empty()) {
        log::error(log::kNetworking, "Failed to generate self-signed TLS cert: {}", log::escape_control(failure));
        return std::nullopt;
    }
    log::info(log::kNetworking, "Generated self-signed TLS cert for web server at {}",
              log::escape_control(paths.certificate.string()));
    return paths;
}

}  // namespace nv::web
