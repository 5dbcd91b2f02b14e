// The suites the server agrees to, as openssl s_client offers them one at a time.
#include <gtest/gtest.h>

#include <string>

#include "web/net/web_harness.h"

namespace nv::web::test {
namespace {

// The suite the handshake settled on, or "(NONE)" when the server refused it.
std::string negotiated(const std::string& version, const std::string& suite_option, const std::string& suite) {
    const std::string out =
        run_output("echo | timeout 5 openssl s_client -connect 127.0.0.1:8443 -servername localhost " + version + " " +
                   suite_option + " " + suite);
    const std::string marker = "Cipher is ";
    const auto at = out.find(marker);
    if (at == std::string::npos) return "(NONE)";
    return out.substr(at + marker.size(), out.find('\n', at) - at - marker.size());
}

TEST(TlsSuitesNet, Tls12OffersOnlyAeadSuitesAndTls13IsUnchanged) {
    WebHarness h;
    ASSERT_TRUE(h.start());
    const struct {
        const char* version;
        const char* suite;
        bool accepted;
    } cases[] = {
        {"-tls1_2", "ECDHE-ECDSA-AES128-SHA", false},       {"-tls1_2", "ECDHE-ECDSA-AES256-SHA", false},
        {"-tls1_2", "ECDHE-ECDSA-AES128-SHA256", false},    {"-tls1_2", "ECDHE-ECDSA-AES256-SHA384", false},
        {"-tls1_2", "ECDHE-ECDSA-AES128-GCM-SHA256", true}, {"-tls1_2", "ECDHE-ECDSA-AES256-GCM-SHA384", true},
        {"-tls1_2", "ECDHE-ECDSA-CHACHA20-POLY1305", true}, {"-tls1_3", "TLS_AES_128_GCM_SHA256", true},
        {"-tls1_3", "TLS_AES_256_GCM_SHA384", true},        {"-tls1_3", "TLS_CHACHA20_POLY1305_SHA256", true},
    };
    for (const auto& c : cases) {
        const std::string version = c.version;
        const std::string option = version == "-tls1_3" ? "-ciphersuites" : "-cipher";
        EXPECT_EQ(negotiated(version, option, c.suite), c.accepted ? c.suite : "(NONE)") << c.version << " " << c.suite;
    }
}

}  // namespace
}  // namespace nv::web::test
