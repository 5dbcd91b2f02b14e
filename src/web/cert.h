#pragma once
// The web server's TLS certificate and key: two PEM files in the configuration folder, made once
// as a self-signed P-256 certificate when either is missing and used as they are afterwards (a
// user may put their own pair there).
#include <filesystem>
#include <optional>
#include <utility>

namespace nv::web {

struct CertificatePaths {
    std::filesystem::path certificate;  // webserver-cert.pem
    std::filesystem::path key;          // webserver-key.pem (mode 0600)
};

// In <config>; nothing when the folder is unknown (no log) or cannot be made, or generation fails.
std::optional<CertificatePaths> ensure_tls_certificate();
std::optional<CertificatePaths> ensure_tls_certificate_in(const std::filesystem::path& config_dir);

}  // namespace nv::web
