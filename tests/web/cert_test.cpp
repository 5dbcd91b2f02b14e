// The certificate pair: made once (checked with the openssl tool), used as it is afterwards, and the
// TLS configuration's errors for files that do not serve.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include "testsupport/temp_dir.h"
#include "web/log_capture.h"
#include "web/tls_config.h"

namespace nv::web {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(Certificate, GeneratedOnceWithTheNamesValidityAndSerial) {
    LogCapture logs;
    nv::test::TempDir dir;
    auto paths = ensure_tls_certificate_in(dir / "NembraViewerPro");
    ASSERT_TRUE(paths);
    EXPECT_EQ(
        logs.count_containing("INFO NembraViewer3::networking: Generated self-signed TLS cert for web server at "), 1u);
    EXPECT_EQ(mode_of(paths->key), 0600u);
    const std::string text = run("openssl x509 -noout -text -in " + paths->certificate.string());
    EXPECT_NE(text.find("DNS:localhost, IP Address:127.0.0.1, IP Address:0:0:0:0:0:0:0:1, DNS:nembraviewerpro.local"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Not Before: Jan  1 00:00:00 1975 GMT"), std::string::npos);
    EXPECT_NE(text.find("Not After : Jan  1 00:00:00 4096 GMT"), std::string::npos);
    EXPECT_NE(text.find("ecdsa-with-SHA256"), std::string::npos);
    EXPECT_NE(text.find("prime256v1"), std::string::npos);
    // At most 20 bytes, top bit clear: 40 hex digits starting below 8, or fewer digits.
    std::string serial = run("openssl x509 -noout -serial -in " + paths->certificate.string());
    ASSERT_TRUE(serial.starts_with("serial=")) << serial;
    serial = serial.substr(7, serial.find('\n') - 7);
    ASSERT_LE(serial.size(), 40u) << serial;
    if (serial.size() == 40) {
        EXPECT_LT(serial[0], '8') << serial;
    }
    const std::string der = run("grep -v -- ----- " + paths->key.string() + " | tr -d '\\r' | base64 -d | wc -c");
    EXPECT_EQ(std::stoi(der), 138);
    EXPECT_NE(nv::test::read_file(paths->key).find("-----BEGIN PRIVATE KEY-----\r\n"), std::string::npos);

    // Present files are used as they are, even when they hold nothing useful.
    nv::test::write_file(paths->certificate, "junk");
    auto again = ensure_tls_certificate_in(dir / "NembraViewerPro");
    ASSERT_TRUE(again);
    EXPECT_EQ(nv::test::read_file(paths->certificate), "junk");
    EXPECT_EQ(build_tls_context(again).error(), "no certificates found in cert file");
}

TEST(Certificate, OneFileMissingMakesANewPairWithANewSerial) {
    nv::test::TempDir dir;
    auto first = ensure_tls_certificate_in(dir.path());
    ASSERT_TRUE(first);
    const std::string cert = nv::test::read_file(first->certificate);
    fs::remove(first->key);
    ASSERT_TRUE(ensure_tls_certificate_in(dir.path()));
    EXPECT_NE(nv::test::read_file(first->certificate), cert);
    EXPECT_TRUE(build_tls_context(first));
}

TEST(Certificate, UnwritableKeyLeavesTheCertificateAndFails) {
    LogCapture logs;
    nv::test::TempDir dir;
    fs::create_directory(dir / "webserver-key.pem");
    EXPECT_FALSE(ensure_tls_certificate_in(dir.path()));
    EXPECT_EQ(logs.count_containing("Failed to generate self-signed TLS cert: write key: "), 1u);
    EXPECT_TRUE(fs::exists(dir / "webserver-cert.pem"));
}

TEST(TlsConfig, KeysOfEveryFormAndTheFailureTexts) {
    nv::test::TempDir dir;
    const auto d = dir.path().string();
    // An RSA certificate with its key as PKCS#1, an EC one with its key as SEC1.
    run("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=rsa -days 1 -keyout " + d + "/rsa8.pem -out " + d +
        "/rsa.crt && openssl rsa -traditional -in " + d + "/rsa8.pem -out " + d + "/rsa1.pem");
    run("openssl ecparam -name prime256v1 -genkey -noout -out " + d + "/ec1.pem && openssl req -x509 -new -key " + d +
        "/ec1.pem -subj /CN=ec -days 1 -out " + d + "/ec.crt");
    ASSERT_NE(nv::test::read_file(dir / "rsa1.pem").find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    ASSERT_NE(nv::test::read_file(dir / "ec1.pem").find("BEGIN EC PRIVATE KEY"), std::string::npos);
    EXPECT_TRUE(build_tls_context(CertificatePaths{dir / "rsa.crt", dir / "rsa1.pem"}));
    EXPECT_TRUE(build_tls_context(CertificatePaths{dir / "rsa.crt", dir / "rsa8.pem"}));
    EXPECT_TRUE(build_tls_context(CertificatePaths{dir / "ec.crt", dir / "ec1.pem"}));

    nv::test::write_file(dir / "empty.pem", "");
    nv::test::write_file(dir / "bad.pem", "-----BEGIN CERTIFICATE-----\r\nAAAA\r\n-----END CERTIFICATE-----\r\n");
    const struct {
        CertificatePaths paths;
        std::string starts;
    } cases[] = {
        {{dir / "missing.crt", dir / "ec1.pem"}, "read cert " + d + "/missing.crt: "},
        {{dir / "ec.crt", dir / "missing.pem"}, "read key " + d + "/missing.pem: "},
        {{dir / "bad.pem", dir / "ec1.pem"}, "parse cert: "},
        {{dir / "ec.crt", dir / "empty.pem"}, "no private key found in key file"},
        {{dir / "ec.crt", dir / "ec.crt"}, "no private key found in key file"},
        {{dir / "ec.crt", dir / "rsa1.pem"}, "build server config: "},
    };
    for (const auto& c : cases) {
        auto built = build_tls_context(c.paths);
        ASSERT_FALSE(built) << c.starts;
        EXPECT_TRUE(built.error().starts_with(c.starts)) << built.error();
    }
    EXPECT_EQ(build_tls_context(std::nullopt).error(), "Could not locate or generate TLS cert");
}

}  // namespace
}  // namespace nv::web
