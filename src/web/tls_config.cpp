#include "web/tls_config.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

#include "platform/files.h"

namespace nv::web {

namespace {

constexpr std::uintmax_t kMaxPemBytes = 1u << 20;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

std::string ssl_error_text() {
    std::string text;
    while (unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        if (!text.empty()) text += "; ";
        text += buf;
    }
    return text.empty() ? std::string("unknown error") : text;
}

// Every PEM block in file order: (label, DER bytes).
struct PemBlock {
    std::string label;
    std::vector<unsigned char> der;
};
std::expected<std::vector<PemBlock>, std::string> pem_blocks(const std::string& text) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    std::vector<PemBlock> blocks;
    for (;;) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        if (PEM_read_bio(bio.get(), &name, &header, &data, &len) != 1) {
            const unsigned long e = ERR_peek_last_error();
            if (ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE) {
                ERR_clear_error();
                return blocks;
            }
            return std::unexpected(ssl_error_text());
        }
        blocks.push_back({name, std::vector<unsigned char>(data, data + len)});
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_clear_free(data, static_cast<std::size_t>(len));
    }
}

int select_http11(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
                  void*) {
    static const unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outlen, kHttp11, sizeof kHttp11, in, inlen) == OPENSSL_NPN_NEGOTIATED) {
        *out = chosen;
        return SSL_TLSEXT_ERR_OK;
    }
    return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

std::expected<TlsContext, std::string> build_tls_context(const std::optional<CertificatePaths>& paths) {
    ERR_clear_error();
    if (!paths) return std::unexpected(std::string("Could not locate or generate TLS cert"));
    auto cert_text = platform::read_file(paths->certificate, kMaxPemBytes);
    if (!cert_text) return std::unexpected("read cert " + paths->certificate.string() + ": " + cert_text.error().text);
    auto key_text = platform::read_file(paths->key, kMaxPemBytes);
    if (!key_text) return std::unexpected("read key " + paths->key.string() + ": " + key_text.error().text);

    auto cert_blocks = pem_blocks(*cert_text);
    if (!cert_blocks) return std::unexpected("parse cert: " + cert_blocks.error());
    std::vector<X509Ptr> chain;
    for (const auto& block : *cert_blocks) {
        if (block.label != "CERTIFICATE") continue;
        const unsigned char* p = block.der.data();
        X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(block.der.size())));
        if (!cert) return std::unexpected("parse cert: " + ssl_error_text());
        chain.push_back(std::move(cert));
    }
    if (chain.empty()) return std::unexpected(std::string("no certificates found in cert file"));

    auto key_blocks = pem_blocks(*key_text);
    OPENSSL_cleanse(key_text->data(), key_text->size());
    if (!key_blocks) return std::unexpected("parse key: " + key_blocks.error());
    PkeyPtr key;
    for (auto& block : *key_blocks) {
        const bool pkcs8 = block.label == "PRIVATE KEY";
        const bool sec1 = block.label == "EC PRIVATE KEY";
        const bool pkcs1 = block.label == "RSA PRIVATE KEY";
        if (!key && (pkcs8 || sec1 || pkcs1)) {
            const unsigned char* p = block.der.data();
            const long n = static_cast<long>(block.der.size());
            key.reset(pkcs8 ? d2i_AutoPrivateKey(nullptr, &p, n)
                            : d2i_PrivateKey(sec1 ? EVP_PKEY_EC : EVP_PKEY_RSA, nullptr, &p, n));
            if (!key) return std::unexpected("parse key: " + ssl_error_text());
        }
        OPENSSL_cleanse(block.der.data(), block.der.size());
    }
    if (!key) return std::unexpected(std::string("no private key found in key file"));

    auto context = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_server);
    SSL_CTX* ctx = context->native_handle();
    // TLS 1.2 offers ECDHE with AEAD only, as TLS 1.3 does by design: no CBC suites and their
    // padding-oracle history. TLS 1.3's suites stay the library's defaults.
    const bool ok = SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) == 1 &&
                    SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20") == 1 &&
                    SSL_CTX_use_certificate(ctx, chain.front().get()) == 1 &&
                    [&] {
                        for (std::size_t i = 1; i < chain.size(); ++i)
                            if (SSL_CTX_add1_chain_cert(ctx, chain[i].get()) != 1) return false;
                        return true;
                    }() &&
                    SSL_CTX_use_PrivateKey(ctx, key.get()) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    if (!ok) return std::unexpected("build server config: " + ssl_error_text());
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
    // Idle viewers hold no TLS record buffers.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_alpn_select_cb(ctx, select_http11, nullptr);
    return context;
}

}  // namespace nv::web
