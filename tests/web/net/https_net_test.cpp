// The server as curl, openssl s_client and an HTTP/2 client see it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/tcp.h"
#include "testsupport/eventually.h"
#include "web/log_capture.h"
#include "web/net/web_harness.h"

namespace nv::web::test {
namespace {

using namespace std::chrono_literals;

std::string source_file(const std::string& relative) {
    std::ifstream in(std::string(std::getenv("NV_SOURCE_DIR")) + "/" + relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string viewer_page() {
    std::ifstream in(NV_WEB_VIEWER_PAGE, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Fetched {
    std::string head, body;
};

Fetched curl(const std::string& args, const std::string& path) {
    nv::test::TempDir dir;
    const std::string cmd = "curl -sk --http1.1 -D " + (dir / "head").string() + " -o " + (dir / "body").string() +
                            " " + args + " 'https://127.0.0.1:8443" + path + "'";
    (void)run_output(cmd);
    return {nv::test::read_file(dir / "head"), nv::test::read_file(dir / "body")};
}

TEST(HttpsNet, EveryRouteAndRejectionByteExact) {
    WebHarness h;
    ASSERT_TRUE(h.start());
    const std::string npm = "assets/web/node_modules/";
    const std::string immutable = "Cache-Control: public, max-age=31536000, immutable\r\n";
    const struct {
        const char* args;
        const char* path;
        std::string head;  // after the status line, framing left out
        std::string body;
    } cases[] = {
        {"", "/?cache=1", "Content-Type: text/html\r\n", viewer_page()},
        {"-X POST", "/favicon.png", "Content-Type: image/png\r\n" + immutable, source_file("assets/web/favicon.png")},
        {"", "/favicon.ico", "Content-Type: image/x-icon\r\n" + immutable, source_file("assets/web/favicon.ico")},
        {"", "/logo.png", "Content-Type: image/png\r\n" + immutable, source_file("assets/web/logo.png")},
        {"", "/lib/msgpack.min.js", "Content-Type: application/javascript; charset=utf-8\r\n" + immutable,
         source_file(npm + "@msgpack/msgpack/dist.umd/msgpack.min.js")},
        {"", "/fonts/RedHatDisplay-600.ttf", "Content-Type: font/ttf\r\n" + immutable,
         source_file(npm + "@expo-google-fonts/red-hat-display/600SemiBold/RedHatDisplay_600SemiBold.ttf")},
        {"", "/index.html", "", ""},
        {"", "/fonts/RedHatDisplay-900.ttf", "", ""},
        {"", "/favicon.ico/x", "", ""},
        {"-X POST", "/ws", "Content-Type: text/plain; charset=utf-8\r\n", "HTTP method not allowed"},
        {"-H 'Connection: keep-alive'", "/ws", "Content-Type: text/plain; charset=utf-8\r\n",
         "Connection header did not include 'upgrade'"},
        {"", "/ws", "Content-Type: text/plain; charset=utf-8\r\n", "Missing request header \"connection\""},
        {"-H 'Connection: Upgrade' -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13'", "/ws",
         "Content-Type: text/plain; charset=utf-8\r\n", "Missing request header \"sec-websocket-key\""},
    };
    for (const auto& c : cases) {
        const auto got = curl(c.args, c.path);
        // Status line, our headers in order, then the framing the HTTP layer adds.
        const std::string status = c.body.empty() ? "HTTP/1.1 404 Not Found\r\n"
                                   : c.head.starts_with("Content-Type: text/plain")
                                       ? (std::string(c.path) == "/ws" && std::string(c.args) == "-X POST"
                                              ? "HTTP/1.1 405 Method Not Allowed\r\n"
                                              : "HTTP/1.1 400 Bad Request\r\n")
                                       : "HTTP/1.1 200 OK\r\n";
        EXPECT_EQ(got.head, status + c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n")
            << c.path;
        EXPECT_TRUE(got.body == c.body) << c.path << " body of " << got.body.size() << " bytes";
    }
}

TEST(HttpsNet, HeadGetsTheGetHeadersWithoutABodyAndTheConnectionGoesOn) {
    WebHarness h;
    ASSERT_TRUE(h.start());
    const struct {
        const char* path;
        const char* type;
        std::string body;
    } cases[] = {
        {"/", "text/html", viewer_page()},
        {"/favicon.png", "image/png", source_file("assets/web/favicon.png")},
        {"/fonts/RedHatDisplay-400.ttf", "font/ttf",
         source_file(
             "assets/web/node_modules/@expo-google-fonts/red-hat-display/400Regular/RedHatDisplay_400Regular.ttf")},
        {"/nothing", "", ""},
    };
    for (const auto& c : cases) {
        // HTTP/1.1: HEAD, then GET on the same connection (curl reuses it; a body after the HEAD
        // answer would be read as the GET's status line).
        nv::test::TempDir dir;
        const std::string url = " 'https://127.0.0.1:8443" + std::string(c.path) + "'";
        const std::string connects =
            run_output("curl -sk --http1.1 --max-time 5 -I -D " + (dir / "head1").string() + " -o /dev/null" + url +
                       " --next -sk --http1.1 --max-time 5 -D " + (dir / "head2").string() + " -o " +
                       (dir / "body").string() + " -w '%{num_connects}'" + url);
        EXPECT_EQ(connects, "0\n") << c.path;
        const std::string head = nv::test::read_file(dir / "head1");
        EXPECT_NE(head.find("Content-Length: " + std::to_string(c.body.size()) + "\r\n"), std::string::npos) << head;
        EXPECT_EQ(head, nv::test::read_file(dir / "head2")) << c.path;
        EXPECT_TRUE(nv::test::read_file(dir / "body") == c.body) << c.path;

        // HTTP/2: the same on one connection.
        const std::string status = c.body.empty() ? "404" : "200";
        const std::string answer = "status " + status + "\ncontent-type " + c.type + "\ncontent-length " +
                                   std::to_string(c.body.size()) + "\nbytes ";
        EXPECT_EQ(run_output(python_script("h2_peer.py") + " 8443 'HEAD " + c.path + "' " + c.path),
                  answer + "0\n" + answer + std::to_string(c.body.size()) + "\n")
            << c.path;
    }
}

TEST(HttpsNet, AlpnGivesHttp11AndThePrefaceGivesHttp2) {
    WebHarness h;
    ASSERT_TRUE(h.start());
    const std::string s_client =
        run_output("echo | timeout 5 openssl s_client -connect 127.0.0.1:8443 -alpn h2,http/1.1 -servername localhost");
    EXPECT_NE(s_client.find("ALPN protocol: http/1.1"), std::string::npos) << s_client;

    const std::string h2 = run_output(python_script("h2_peer.py") + " 8443 /");
    const std::string size = std::to_string(viewer_page().size());
    EXPECT_EQ(h2, "status 200\ncontent-type text/html\ncontent-length " + size + "\nbytes " + size + "\n");
    EXPECT_NE(run_output(python_script("h2_peer.py") + " 8443 /nothing").find("status 404"), std::string::npos);

    // Plain HTTP fails the handshake: no answer at all.
    const std::string plain = run_output("curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1:8443/");
    EXPECT_EQ(plain, "000\n");
}

TEST(HttpsNet, UnusableCertificateFilesLeaveNoListener) {
    LogCapture logs;
    WebHarness h;
    const auto dir = h.config.path() / "NembraViewerPro";
    std::filesystem::create_directories(dir);
    nv::test::write_file(dir / "webserver-cert.pem", "not a certificate");
    nv::test::write_file(dir / "webserver-key.pem", "");
    h.send(msg::cmd::StartWebServer{WebHarness::kPort});
    EXPECT_TRUE(nv::test::eventually([&] {
        return logs.count_containing(
                   "ERROR NembraViewer3::networking: Failed to build TLS acceptor for web server: "
                   "no certificates found in cert file") == 1;
    }));
    EXPECT_FALSE(port_open(WebHarness::kPort));
    h.stop();
    // The pair is used as it is: nothing was replaced.
    EXPECT_EQ(nv::test::read_file(dir / "webserver-cert.pem"), "not a certificate");
}

TEST(HttpsNet, BusyPortIsReportedAndALaterStartWorks) {
    LogCapture logs;
    WebHarness h;
    boost::asio::io_context io;
    auto busy = platform::listen_tcp_v4(io.get_executor(), 8444, 1);
    ASSERT_TRUE(busy);
    h.send(msg::cmd::StartWebServer{8444});
    EXPECT_TRUE(
        nv::test::eventually([&] { return logs.count_containing("Failed to bind web server to port 8444: ") == 1; }));
    EXPECT_TRUE(h.start(8443));  // a start stops the old server first
    EXPECT_EQ(curl("", "/").head.substr(0, 15), "HTTP/1.1 200 OK");
}

TEST(HttpsNet, LimitsCloseOversizedBodiesAndIdleHeads) {
    auto options = quick_options();
    WebHarness h(options);
    ASSERT_TRUE(h.start());
    nv::test::write_file(h.config / "big", std::string(65 * 1024, 'x'));
    const std::string big = run_output("curl -sk -o /dev/null -w '%{http_code}' --max-time 5 --data-binary @" +
                                       (h.config / "big").string() + " https://127.0.0.1:8443/favicon.png");
    EXPECT_EQ(big, "000\n");

    // Two silent TLS clients lose their connections to the head timeout.
    Peer silent(python_script("crowd_peer.py") + " 8443 tls 2 2.5");
    ASSERT_EQ(silent.line(), "open 2");
    EXPECT_EQ(silent.line(), "closed 0-1");
}

}  // namespace
}  // namespace nv::web::test
