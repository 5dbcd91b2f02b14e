#pragma once
// Runs page_driver.js (headless Chromium through puppeteer-core) on one scenario and serves its
// requests: the driver writes "do <json>" for what only the program side can do and reads back
// "done <json>"; it reports "ok <what>" and "fail <what>" lines and ends with "end".
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace nv::web::test {

class PageDriver {
public:
    using Answer = std::function<nlohmann::json(const nlohmann::json& request)>;
    // `config_home` is the XDG_CONFIG_HOME whose certificate the browser accepts.
    PageDriver(const std::string& scenario, const std::string& config_home, Answer answer);
    ~PageDriver();
    PageDriver(const PageDriver&) = delete;
    PageDriver& operator=(const PageDriver&) = delete;

    // Serves the driver until "end"; every "fail" line is a test failure. Returns the "ok" count.
    int run(std::chrono::seconds limit);

private:
    bool read_line(std::string& line, std::chrono::steady_clock::time_point end);

    Answer answer_;
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffer_;
};

}  // namespace nv::web::test
