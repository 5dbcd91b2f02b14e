#pragma once
// An HTTPS server on 127.0.0.1 with its own test CA (https_server.py): what it answers is set
// through files in its folder, and it records the posts it receives.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/child_process.h"
#include "testsupport/temp_dir.h"

namespace nv::test {

class HttpsTestServer {
public:
    HttpsTestServer() {
        platform::ChildOptions options;
        options.program = "/usr/bin/python3";
        options.args = {std::string(std::getenv("NV_SOURCE_DIR")) + "/tests/diag/net/https_server.py",
                        dir.path().string()};
        options.stdin_mode = platform::ChildStdio::Null;
        options.stderr_mode = platform::ChildStdio::Inherit;
        auto child = platform::ChildProcess::spawn(options);
        if (!child) return;
        process = std::move(*child);
        std::string line;
        std::byte b[1];
        while (true) {
            auto n = process.output().read_some(b);
            if (!n || *n == 0) break;
            const char c = static_cast<char>(b[0]);
            if (c == '\n') break;
            line += c;
        }
        port = std::atoi(line.c_str());
    }
    ~HttpsTestServer() {
        if (process.running()) process.kill_and_reap();
    }
    bool ok() const { return port > 0; }
    std::string url(const std::string& path = "") const { return "https://127.0.0.1:" + std::to_string(port) + path; }
    std::string ca_file() const { return (dir / "ca.pem").string(); }
    void set(const std::string& name, const std::string& content) const { write_file(dir / name, content); }
    std::string posts() const {
        std::error_code ec;
        return std::filesystem::exists(dir / "posts", ec) ? read_file(dir / "posts") : std::string();
    }

    TempDir dir;
    platform::ChildProcess process;
    int port = 0;
};

}  // namespace nv::test
