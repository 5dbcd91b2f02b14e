#pragma once
// The server's TLS configuration from the certificate and key files: the PEM chain, the first
// private key (PKCS#8, SEC1 or PKCS#1), TLS 1.2 with ECDHE and AEAD suites only, TLS 1.3, ALPN
// answered only with "http/1.1".
#include <boost/asio/ssl/context.hpp>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "web/cert.h"

namespace nv::web {

using TlsContext = std::shared_ptr<boost::asio::ssl::context>;

// `paths` is the result of ensure_tls_certificate; the error is the failure text the server logs.
std::expected<TlsContext, std::string> build_tls_context(const std::optional<CertificatePaths>& paths);

}  // namespace nv::web
