#pragma once
// Crash reports: which log events become reports, and a small client that keeps each report as
// a file and uploads the files only when a service address is configured (NEMBRA_CRASH_REPORT_URL;
// none by default, so nothing leaves the machine). Fault blocks from the fault hook land in the
// same folder and go out with the next upload, also after a restart.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/error.h"
#include "core/log.h"
#include "core/worker.h"
#include "diag/log_record.h"

namespace nv::app {

// Events with this target are never reported (network services, chat, public-site lookup, and
// every line about outside input).
inline constexpr std::string_view kSentryIgnore = log::kSentryIgnore;

enum class ForwardAction { Ignore, LogRecord, ErrorEventAndLogRecord };

// ERROR of any target and WARN of the program's own targets become reports.
ForwardAction crash_event_filter(log::Level level, std::string_view target);

// "https://<32 hex public key>@<host>/<16-digit project>"
struct ServiceAddress {
    std::string public_key;
    std::string host;
    std::string project;
    std::string upload_url() const;
};
std::expected<ServiceAddress, core::Error> parse_service_address(std::string_view text);

struct CrashReportConfig {
    std::string address;  // empty: reports stay on this machine
    std::string release = "4.3.15";
    std::string environment = "production";
    std::string http_proxy;
    std::string https_proxy;
    std::chrono::milliseconds shutdown_wait{2000};
    std::filesystem::path report_dir;    // empty: reports are not kept
    std::size_t max_report_files = 200;  // further reports are dropped until some are sent
    // Runs on the emitting thread for every record the client is about to send; may add attributes.
    std::function<diag::LogRecord(diag::LogRecord)> record_hook;
};

using EnvLookup = std::function<const char*(const char*)>;

// Address, environment name and proxies from the environment: NEMBRA_CRASH_REPORT_URL,
// NEMBRA_CRASH_REPORT_ENVIRONMENT, HTTP_PROXY/http_proxy and HTTPS_PROXY/https_proxy
// (an empty value counts as unset; the HTTPS proxy falls back to the HTTP one).
CrashReportConfig crash_report_config_from_env(const EnvLookup& getenv);

struct Upload {
    std::string url;
    std::string public_key;
    std::string content_type;
    std::string body;
    std::string proxy;
    const std::atomic<bool>* cancel = nullptr;  // set when the upload should stop at once
};
using Transport = std::function<std::expected<void, core::Error>(const Upload&)>;

// HTTPS POST with libcurl; no redirects, bounded time.
Transport curl_transport();

class CrashReportClient {
public:
    static std::expected<std::shared_ptr<CrashReportClient>, core::Error> start(CrashReportConfig config,
                                                                                Transport transport = curl_transport());
    ~CrashReportClient();
    CrashReportClient(const CrashReportClient&) = delete;
    CrashReportClient& operator=(const CrashReportClient&) = delete;

    // Takes the calling thread's scope tags, runs the record hook, and hands the event to the
    // client's thread; never waits on disk or network.
    void capture(const log::Event& event);

    // One captured event with the tags and attributes it carries.
    struct Captured {
        log::Event event;
        std::map<std::string, std::string, std::less<>> tags;
        nlohmann::ordered_json attributes;
    };

    // Sends what is still held, waiting at most the shutdown wait; then aborts the upload in
    // flight and joins the thread. Idempotent.
    void close();

    struct State;

private:
    explicit CrashReportClient(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    std::mutex sender_mutex_;
    core::Sender<Captured> sender_;  // the only one: dropping it lets the thread finish
    bool closed_ = false;
    core::Worker worker_;
};

}  // namespace nv::app
