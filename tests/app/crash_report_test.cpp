#include "app/crash_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/crash_scope.h"
#include "testsupport/eventually.h"
#include "testsupport/temp_dir.h"

namespace {

using nv::app::CrashReportClient;
using nv::app::CrashReportConfig;
using nv::app::ForwardAction;
using nv::app::Upload;
using nv::log::Level;
namespace fs = std::filesystem;

TEST(CrashEventFilter, DecidesByLevelAndTarget) {
    struct Case {
        Level level;
        const char* target;
        ForwardAction action;
    };
    const Case cases[] = {
        {Level::Error, "nembra::sentry_ignore", ForwardAction::Ignore},
        {Level::Warn, "nembra::sentry_ignore", ForwardAction::Ignore},
        {Level::Info, "nembra::sentry_ignore", ForwardAction::Ignore},
        {Level::Error, "hyper::client", ForwardAction::ErrorEventAndLogRecord},
        {Level::Error, "NembraViewer3", ForwardAction::ErrorEventAndLogRecord},
        {Level::Warn, "NembraViewer3::networking", ForwardAction::ErrorEventAndLogRecord},
        {Level::Warn, "NembraViewer3", ForwardAction::ErrorEventAndLogRecord},
        {Level::Warn, "NembraViewer3x", ForwardAction::ErrorEventAndLogRecord},
        {Level::Warn, "hyper::client", ForwardAction::LogRecord},
        {Level::Warn, "tempo_sync", ForwardAction::LogRecord},
        {Level::Info, "NembraViewer3::audio", ForwardAction::LogRecord},
        {Level::Debug, "NembraViewer3", ForwardAction::Ignore},
        {Level::Trace, "NembraViewer3", ForwardAction::Ignore},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nv::app::crash_event_filter(c.level, c.target), c.action)
            << nv::log::level_name(c.level) << " " << c.target;
}

TEST(ServiceAddress, ParsesKeyHostAndProjectAndRejectsTheRest) {
    auto ok =
        nv::app::parse_service_address("https://0123456789abcdef0123456789ABCDEF@reports.example.org/1234567890123456");
    ASSERT_TRUE(ok) << ok.error().text;
    EXPECT_EQ(ok->public_key, "0123456789abcdef0123456789ABCDEF");
    EXPECT_EQ(ok->upload_url(), "https://reports.example.org/api/1234567890123456/reports");

    for (const char* bad : {
             "http://0123456789abcdef0123456789abcdef@reports.example.org/1234567890123456",
             "https://0123456789abcdef0123456789abcde@reports.example.org/1234567890123456",
             "https://0123456789abcdef0123456789abcdeg@reports.example.org/1234567890123456",
             "https://0123456789abcdef0123456789abcdef@/1234567890123456",
             "https://0123456789abcdef0123456789abcdef@evil.org?x=/1234567890123456",
             "https://0123456789abcdef0123456789abcdef@reports.example.org/123456789012345",
             "https://0123456789abcdef0123456789abcdef@reports.example.org/1234567890123456/x",
             "https://reports.example.org/1234567890123456",
         }) {
        auto r = nv::app::parse_service_address(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().text.starts_with("invalid crash-report address: ")) << r.error().text;
    }
}

TEST(CrashReportConfig, ReadsAddressEnvironmentAndProxiesFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string environment, http, https;
    };
    const Case cases[] = {
        {{}, "production", "", ""},
        {{{"NEMBRA_CRASH_REPORT_ENVIRONMENT", ""}}, "production", "", ""},
        {{{"NEMBRA_CRASH_REPORT_ENVIRONMENT", "staging"}}, "staging", "", ""},
        {{{"HTTP_PROXY", "http://a:3128"}, {"http_proxy", "http://b:3128"}},
         "production",
         "http://a:3128",
         "http://a:3128"},
        {{{"HTTP_PROXY", ""}, {"http_proxy", "http://b:3128"}}, "production", "http://b:3128", "http://b:3128"},
        {{{"http_proxy", "http://b:3128"}, {"https_proxy", "http://c:3128"}},
         "production",
         "http://b:3128",
         "http://c:3128"},
        {{{"HTTPS_PROXY", "http://d:3128"}, {"https_proxy", "http://c:3128"}}, "production", "", "http://d:3128"},
    };
    for (const auto& c : cases) {
        auto config = nv::app::crash_report_config_from_env([&](const char* name) -> const char* {
            auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(config.address, "");
        EXPECT_EQ(config.environment, c.environment);
        EXPECT_EQ(config.http_proxy, c.http);
        EXPECT_EQ(config.https_proxy, c.https);
    }
}

// Records uploads; fails while `fail` is set.
struct FakeService {
    std::mutex mutex;
    std::vector<Upload> uploads;
    bool fail = false;
    nv::app::Transport transport() {
        return [this](const Upload& up) -> std::expected<void, nv::core::Error> {
            std::lock_guard lock(mutex);
            if (fail) return std::unexpected(nv::core::Error{"connection refused"});
            uploads.push_back(up);
            return {};
        };
    }
};

nv::log::Event error_event(std::string message) {
    return {Level::Error, "NembraViewer3::audio", std::move(message), std::chrono::system_clock::now(), "audio"};
}

int files_in(const fs::path& dir) {
    return static_cast<int>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

constexpr const char* kAddress = "https://0123456789abcdef0123456789abcdef@reports.example.org/1234567890123456";

TEST(CrashReportClient, SendsLeftoverFaultsAndNewReportsThenRemovesThem) {
    nv::test::TempDir dir;
    fs::create_directories(dir / "reports");
    nv::test::write_file(dir / "reports" / "fault-1-2-3-0.txt", "\n=== panic @ 1 ===\nboom\nbacktrace:\n\n");
    nv::test::write_file(dir / "reports" / "unrelated.txt", "not a report");
    FakeService service;
    CrashReportConfig config;
    config.address = kAddress;
    config.report_dir = dir / "reports";
    config.environment = "staging";
    config.record_hook = [](nv::diag::LogRecord record) {
        record.attributes["client.country"] = "NL";
        record.attributes["client.lat"] = std::numeric_limits<double>::quiet_NaN();
        return record;
    };
    auto client = CrashReportClient::start(config, service.transport());
    ASSERT_TRUE(client) << client.error().text;
    // The tags of the thread that raises the report travel with it.
    nv::core::crash_scope::set_tag("public_ip", "192.0.2.7");
    (*client)->capture(error_event("output device lost"));
    nv::core::crash_scope::clear_thread_tags();
    (*client)->close();

    ASSERT_EQ(service.uploads.size(), 2u);
    EXPECT_EQ(service.uploads[0].content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(service.uploads[0].body, "\n=== panic @ 1 ===\nboom\nbacktrace:\n\n");
    const auto& up = service.uploads[1];
    EXPECT_EQ(up.url, "https://reports.example.org/api/1234567890123456/reports");
    EXPECT_EQ(up.public_key, "0123456789abcdef0123456789abcdef");
    const auto json = nlohmann::json::parse(up.body);
    EXPECT_EQ(json["release"], "4.3.15");
    EXPECT_EQ(json["environment"], "staging");
    EXPECT_EQ(json["level"], "ERROR");
    EXPECT_EQ(json["target"], "NembraViewer3::audio");
    EXPECT_EQ(json["message"], "output device lost");
    EXPECT_EQ(json["tags"], nlohmann::json({{"public_ip", "192.0.2.7"}}));
    EXPECT_EQ(json["attributes"]["client.country"], "NL");
    EXPECT_TRUE(json["attributes"]["client.lat"].is_null());
    EXPECT_EQ(files_in(dir / "reports"), 1);  // only the unrelated file is left
}

TEST(CrashReportClient, KeepsReportsWhileTheServiceFails) {
    nv::test::TempDir dir;
    FakeService service;
    service.fail = true;
    CrashReportConfig config;
    config.address = kAddress;
    config.report_dir = dir / "reports";
    {
        nv::log::ScopedCapture capture;
        auto client = CrashReportClient::start(config, service.transport());
        ASSERT_TRUE(client);
        (*client)->capture(error_event("one"));
        (*client)->capture(error_event("two"));
        (*client)->close();
        EXPECT_TRUE(capture.contains(Level::Warn, "Failed to send a crash report: connection refused"));
        for (const auto& e : capture.events()) EXPECT_EQ(e.target, "nembra::sentry_ignore");
    }
    EXPECT_EQ(files_in(dir / "reports"), 2);

    service.fail = false;  // next start sends them
    auto client = CrashReportClient::start(config, service.transport());
    ASSERT_TRUE(client);
    (*client)->close();
    EXPECT_EQ(service.uploads.size(), 2u);
    EXPECT_EQ(files_in(dir / "reports"), 0);
}

TEST(CrashReportClient, WithoutAnAddressReportsStayLocalAndAreCapped) {
    nv::test::TempDir dir;
    FakeService service;
    CrashReportConfig config;
    config.report_dir = dir / "reports";
    config.max_report_files = 2;
    auto client = CrashReportClient::start(config, service.transport());
    ASSERT_TRUE(client);
    for (int i = 0; i < 5; ++i) (*client)->capture(error_event("report " + std::to_string(i)));
    (*client)->close();
    EXPECT_TRUE(service.uploads.empty());
    EXPECT_EQ(files_in(dir / "reports"), 2);
    EXPECT_EQ(fs::status(dir / "reports").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(CrashReportClient, CloseAbortsAnUploadStillRunningAfterTheWaitAndKeepsTheReport) {
    nv::test::TempDir dir;
    CrashReportConfig config;
    config.address = kAddress;
    config.report_dir = dir / "reports";
    config.shutdown_wait = std::chrono::milliseconds(200);
    std::atomic<bool> saw_cancel{false};
    std::atomic<bool> uploading{false};
    // A service that never answers: only the client's cancel ends the upload.
    auto stuck = [&](const Upload& up) -> std::expected<void, nv::core::Error> {
        uploading = true;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(up.cancel && up.cancel->load()) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        saw_cancel = up.cancel && up.cancel->load();
        return std::unexpected(nv::core::Error{"cancelled"});
    };
    nv::log::ScopedCapture capture;
    auto client = CrashReportClient::start(config, stuck);
    ASSERT_TRUE(client);
    (*client)->capture(error_event("during shutdown"));
    // The close must meet the upload under way, not one the busy worker has yet to begin.
    ASSERT_TRUE(nv::test::eventually([&] { return uploading.load(); }, std::chrono::seconds(5)));
    const auto begin = std::chrono::steady_clock::now();
    (*client)->close();  // returns with the thread joined
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, std::chrono::milliseconds(150));
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_TRUE(saw_cancel);
    EXPECT_EQ(files_in(dir / "reports"), 1);  // sent by the next run
    EXPECT_FALSE(capture.contains(Level::Warn, "Failed to send a crash report: cancelled"));
}

TEST(CrashReportClient, RejectsAnAddressThatDoesNotParse) {
    CrashReportConfig config;
    config.address = "https://example.org/";
    auto client = CrashReportClient::start(config, FakeService{}.transport());
    ASSERT_FALSE(client);
    EXPECT_TRUE(client.error().text.starts_with("invalid crash-report address"));
}

TEST(CurlTransport, ReportsFailuresAndRefusesPlainHttp) {
    auto transport = nv::app::curl_transport();
    // Port 9 on this host: nothing listens, so the connection is refused at once.
    auto refused = transport(Upload{"https://127.0.0.1:9/api/1/reports", "k", "application/json", "{}", ""});
    EXPECT_FALSE(refused);
    auto plain = transport(Upload{"http://127.0.0.1:9/api/1/reports", "k", "application/json", "{}", ""});
    ASSERT_FALSE(plain);
    EXPECT_NE(plain.error().text.find("nsupported"), std::string::npos) << plain.error().text;
}

}  // namespace
