#include "app/crash_report.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>
#include <vector>

#include "app/fault_hook.h"
#include "app/log_line.h"
#include "async/https_client.h"
#include "core/channel.h"
#include "core/crash_scope.h"
#include "platform/files.h"

namespace nv::app {

namespace {

constexpr std::size_t kQueuedEvents = 256;

bool all_of(std::string_view s, int (*pred)(int)) {
    return std::all_of(s.begin(), s.end(), [pred](unsigned char c) { return pred(c) != 0; });
}

bool is_report_file(const std::filesystem::path& p) {
    const std::string name = p.filename().string();
    return (name.starts_with("event-") && name.ends_with(".json")) ||
           (name.starts_with("fault-") && name.ends_with(".txt"));
}

std::vector<std::filesystem::path> report_files(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && is_report_file(it->path())) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

constexpr std::size_t kMaxReportBytes = 1 << 20;

std::expected<std::string, core::Error> read_report(const std::filesystem::path& p) {
    auto body = platform::read_file(p, kMaxReportBytes);
    if (!body) return std::unexpected(core::Error{"could not read " + p.string()});
    return std::move(*body);
}

// Written under a temporary name and renamed, so an upload never sees half a report.
bool write_report(const std::filesystem::path& path, const std::string& body) {
    return platform::write_file_replacing(path, body, 0600).has_value();
}

}  // namespace

ForwardAction crash_event_filter(log::Level level, std::string_view target) {
    if (target == kSentryIgnore) return ForwardAction::Ignore;
    switch (level) {
        case log::Level::Error:
            return ForwardAction::ErrorEventAndLogRecord;
        case log::Level::Warn:
            return target.starts_with(log::kApp) ? ForwardAction::ErrorEventAndLogRecord : ForwardAction::LogRecord;
        case log::Level::Info:
            return ForwardAction::LogRecord;
        case log::Level::Debug:
        case log::Level::Trace:
            return ForwardAction::Ignore;
    }
    return ForwardAction::Ignore;
}

std::string ServiceAddress::upload_url() const { return "https://" + host + "/api/" + project + "/reports"; }

std::expected<ServiceAddress, core::Error> parse_service_address(std::string_view text) {
    auto fail = [](std::string why) { return std::unexpected(core::Error{"invalid crash-report address: " + why}); };
    constexpr std::string_view scheme = "https://";
    if (!text.starts_with(scheme)) return fail("it must begin with https://");
    text.remove_prefix(scheme.size());
    const auto at = text.find('@');
    const auto slash = text.find('/');
    if (at == std::string_view::npos || slash == std::string_view::npos || at > slash)
        return fail("expected https://<key>@<host>/<project>");
    ServiceAddress a{std::string(text.substr(0, at)), std::string(text.substr(at + 1, slash - at - 1)),
                     std::string(text.substr(slash + 1))};
    if (a.public_key.size() != 32 || !all_of(a.public_key, isxdigit))
        return fail("the public key must be 32 hexadecimal digits");
    const bool host_ok = !a.host.empty() && std::all_of(a.host.begin(), a.host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
    if (!host_ok) return fail("the host is missing or holds characters a host name cannot have");
    if (a.project.size() != 16 || !all_of(a.project, isdigit)) return fail("the project must be 16 decimal digits");
    return a;
}

CrashReportConfig crash_report_config_from_env(const EnvLookup& getenv) {
    auto get = [&](const char* name) -> std::string {
        const char* v = getenv(name);
        return v ? v : "";
    };
    auto first_set = [&](const char* a, const char* b) {
        std::string v = get(a);
        return v.empty() ? get(b) : v;
    };
    CrashReportConfig c;
    c.address = get("NEMBRA_CRASH_REPORT_URL");
    if (std::string env = get("NEMBRA_CRASH_REPORT_ENVIRONMENT"); !env.empty()) c.environment = env;
    c.http_proxy = first_set("HTTP_PROXY", "http_proxy");
    c.https_proxy = first_set("HTTPS_PROXY", "https_proxy");
    if (c.https_proxy.empty()) c.https_proxy = c.http_proxy;
    return c;
}

Transport curl_transport() {
    return [](const Upload& up) -> std::expected<void, core::Error> {
        async::HttpsRequest request;
        request.url = up.url;
        request.headers = {"Content-Type: " + up.content_type, "X-Report-Key: " + up.public_key};
        request.post_body = up.body;
        request.proxy = up.proxy;  // the configured one, or none at all
        request.cancel = up.cancel;
        auto response = async::https_request(request);
        if (!response) return std::unexpected(response.error());
        if (response->status < 200 || response->status > 299)
            return std::unexpected(
                core::Error{"the crash-report service answered HTTP " + std::to_string(response->status)});
        return {};
    };
}

struct CrashReportClient::State {
    CrashReportConfig config;
    Transport transport;
    std::optional<ServiceAddress> address;
    core::Receiver<Captured> events;
    std::atomic<unsigned> seq{0};
    // Set when the shutdown wait is over: a running upload is aborted and nothing more is sent;
    // what is left stays on disk for the next run.
    std::atomic<bool> cancel{false};

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;

    std::string report_json(const Captured& c) {
        const log::Event& e = c.event;
        nlohmann::ordered_json j;
        j["release"] = config.release;
        j["environment"] = config.environment;
        j["time"] = utc_timestamp_text(e.time);
        j["level"] = log::level_name(e.level);
        j["target"] = e.target;
        j["message"] = e.message;
        if (!e.thread_name.empty()) j["thread"] = e.thread_name;
        j["tags"] = c.tags;
        j["attributes"] = c.attributes;
        return j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    std::expected<void, core::Error> upload(const std::string& body, const std::string& content_type) {
        return transport(
            Upload{address->upload_url(), address->public_key, content_type, body, config.https_proxy, &cancel});
    }

    void store(const Captured& c) {
        const log::Event& e = c.event;
        const std::string body = report_json(c);
        if (config.report_dir.empty()) {
            if (address && !cancel.load()) {
                if (auto r = upload(body, "application/json"); !r)
                    log::warn(kSentryIgnore, "Failed to send a crash report: {}", r.error().text);
            }
            return;
        }
        if (report_files(config.report_dir).size() >= config.max_report_files) return;
        const std::string name = "event-" + std::to_string(file_time(e.time)) + "-" + std::to_string(seq++) + ".json";
        write_report(config.report_dir / name, body);
    }

    // Sends the stored reports oldest first; stops at the first failure and tries again later.
    void send_stored() {
        if (!address || config.report_dir.empty()) return;
        for (const auto& path : report_files(config.report_dir)) {
            if (cancel.load()) return;
            auto body = read_report(path);
            if (!body) continue;
            const bool json = path.extension() == ".json";
            if (auto r = upload(*body, json ? "application/json" : "text/plain; charset=utf-8"); !r) {
                if (cancel.load()) return;  // cut short at shutdown, not a failure of the service
                log::warn(kSentryIgnore, "Failed to send a crash report: {}", r.error().text);
                return;
            }
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }

    void run() {
        log::set_thread_name("crash-reports");  // the worker names the OS thread; this names the log events
        send_stored();                          // also what an earlier run left behind
        while (auto e = events.recv()) {
            if (cancel.load()) break;  // the shutdown wait is over
            store(*e);
            send_stored();
        }
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }
};

CrashReportClient::CrashReportClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::expected<std::shared_ptr<CrashReportClient>, core::Error> CrashReportClient::start(CrashReportConfig config,
                                                                                        Transport transport) {
    auto state = std::make_shared<State>();
    if (!config.address.empty()) {
        auto address = parse_service_address(config.address);
        if (!address) return std::unexpected(address.error());
        state->address = *address;
    }
    if (!config.report_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(config.report_dir, ec);
        std::filesystem::permissions(config.report_dir, std::filesystem::perms::owner_all, ec);
    }
    state->config = std::move(config);
    state->transport = std::move(transport);
    auto [tx, rx] = core::make_bounded_channel<Captured>(kQueuedEvents);
    state->events = std::move(rx);

    std::shared_ptr<CrashReportClient> client(new CrashReportClient(state));
    client->sender_ = std::move(tx);
    core::crash_scope::set_active(true);
    try {
        client->worker_ = core::Worker("crash-reports", [state](std::stop_token) { state->run(); });
    } catch (const std::system_error& e) {
        client->closed_ = true;
        core::crash_scope::set_active(false);
        return std::unexpected(core::Error{std::string("could not start the crash-report thread: ") + e.what()});
    }
    return client;
}

CrashReportClient::~CrashReportClient() { close(); }

void CrashReportClient::capture(const log::Event& event) {
    Captured captured{event, core::crash_scope::thread_tags(), nlohmann::ordered_json::object()};
    if (state_->config.record_hook) {
        diag::LogRecord record{event.message, nlohmann::ordered_json::object()};
        captured.attributes = state_->config.record_hook(std::move(record)).attributes;
    }
    std::lock_guard lock(sender_mutex_);
    if (sender_.valid()) (void)sender_.try_send(std::move(captured));  // a full queue drops the report
}

void CrashReportClient::close() {
    {
        std::lock_guard lock(sender_mutex_);
        if (closed_) return;
        closed_ = true;
        sender_ = core::Sender<Captured>();
        core::crash_scope::set_active(false);
    }
    {
        std::unique_lock lock(state_->mutex);
        state_->finished.wait_for(lock, state_->config.shutdown_wait, [&] { return state_->done; });
    }
    // Past the wait the thread only finishes what it holds: the upload in flight is aborted.
    state_->cancel.store(true);
    worker_.join();
}

}  // namespace nv::app
