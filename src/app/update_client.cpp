#include "app/update_client.h"

#include <algorithm>
#include <cctype>
#include <pugixml.hpp>

#include "app/crash_report.h"
#include "async/https_client.h"
#include "core/log.h"

namespace nv::app {

namespace {

constexpr std::size_t kMaxVersionLength = 64;

std::expected<void, core::Error> check_text(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos)
        return std::unexpected(core::Error{std::string(what) + " contains a NUL byte"});
    return {};
}

bool is_base64_key(std::string_view s) {
    // 32 bytes: 43 base64 digits and one '=' pad.
    if (s.size() != 44 || s[43] != '=') return false;
    return std::all_of(s.begin(), s.end() - 1, [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '/'; });
}

std::string item_version(const pugi::xml_node& item) {
    const pugi::xml_node enclosure = item.child("enclosure");
    for (const char* name : {"sparkle:shortVersionString", "sparkle:version"}) {
        if (auto a = enclosure.attribute(name); !a.empty()) return a.value();
        if (auto c = item.child(name); c) return c.text().get();
    }
    return {};
}

bool plausible_version(std::string_view v) {
    return !v.empty() && v.size() <= kMaxVersionLength && std::isdigit(static_cast<unsigned char>(v[0])) &&
           std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '-'; });
}

struct UiLoop {
    std::mutex mutex;
    std::function<void(std::function<void()>)> post;
    std::function<void()> quit;
};
UiLoop& ui_loop() {
    static UiLoop* loop = new UiLoop;  // never destroyed: callbacks may arrive during exit
    return *loop;
}

UpdateClient::Fetch https_fetch() {
    return [](const std::string& url, const std::atomic<bool>& cancel) -> std::expected<std::string, core::Error> {
        async::HttpsRequest request;
        request.url = url;
        request.follow_redirects = true;
        request.cancel = &cancel;
        auto response = async::https_request(request);
        if (!response) return std::unexpected(response.error());
        if (response->status != 200)
            return std::unexpected(core::Error{"the update feed answered HTTP " + std::to_string(response->status)});
        return std::move(response->body);
    };
}

}  // namespace

std::expected<std::string, core::Error> newest_appcast_version(std::string_view xml) {
    pugi::xml_document doc;
    // Default parsing: no DOCTYPE, no entities beyond the predefined ones.
    const auto parsed = doc.load_buffer(xml.data(), xml.size());
    if (!parsed)
        return std::unexpected(core::Error{std::string("the update feed is not valid XML: ") + parsed.description()});
    std::string newest;
    for (const auto& item : doc.select_nodes("/rss/channel/item")) {
        const std::string v = item_version(item.node());
        if (plausible_version(v) && (newest.empty() || compare_versions(v, newest) > 0)) newest = v;
    }
    if (newest.empty()) return std::unexpected(core::Error{"the update feed lists no version"});
    return newest;
}

int compare_versions(std::string_view a, std::string_view b) {
    auto next = [](std::string_view& s) -> unsigned long long {
        unsigned long long n = 0;
        std::size_t i = 0;
        for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
            n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(s[i] - '0'), 1'000'000'000ULL);
        while (i < s.size() && s[i] != '.') ++i;  // a suffix such as "-beta" does not count
        s.remove_prefix(std::min(i + 1, s.size()));
        return n;
    };
    while (!a.empty() || !b.empty()) {
        const auto x = next(a);
        const auto y = next(b);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string update_feed_from_env(const std::function<const char*(const char*)>& getenv) {
    const char* v = getenv("NEMBRA_UPDATE_FEED");
    return v ? v : "";
}

UpdateClient::UpdateClient(std::string current_version, Fetch fetch)
    : current_version_(std::move(current_version)), fetch_(fetch ? std::move(fetch) : https_fetch()) {}

UpdateClient::~UpdateClient() { cleanup(); }

std::expected<void, core::Error> UpdateClient::set_appcast_url(std::string_view url) {
    if (auto ok = check_text(url, "the update feed address"); !ok) return ok;
    std::lock_guard lock(mutex_);
    appcast_url_ = url;
    return {};
}

std::expected<void, core::Error> UpdateClient::set_eddsa_public_key(std::string_view base64) {
    if (auto ok = check_text(base64, "the update signing key"); !ok) return ok;
    // Nothing is ever downloaded, so the key is only kept.
    if (!is_base64_key(base64))
        return std::unexpected(core::Error{"the update signing key must be 44 characters of base64 (32 bytes)"});
    std::lock_guard lock(mutex_);
    public_key_ = base64;
    return {};
}

void UpdateClient::set_can_shutdown_callback(std::function<int()> callback) {
    std::lock_guard lock(mutex_);
    can_shutdown_ = std::move(callback);
}

void UpdateClient::set_shutdown_request_callback(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    shutdown_request_ = std::move(callback);
}

void UpdateClient::init() {
    std::lock_guard lock(mutex_);
    initialised_ = true;
}

void UpdateClient::set_result_handler(ResultHandler handler) {
    std::lock_guard lock(mutex_);
    result_handler_ = std::move(handler);
}

void UpdateClient::check_update_with_ui() {
    std::lock_guard lock(mutex_);
    if (!initialised_ || cancel_.load()) return;
    checks_.emplace_back("update-check", [this](std::stop_token) { run_check(); });
}

void UpdateClient::run_check() {
    std::string url;
    ResultHandler handler;
    {
        std::lock_guard lock(mutex_);
        url = appcast_url_;
        handler = result_handler_;
    }
    UpdateCheckResult result;
    if (url.empty()) {
        log::info(log::kApp, "Update check skipped: no update feed is configured");
    } else if (auto body = fetch_(url, cancel_); !body) {
        result = {UpdateCheckResult::Kind::Failed, {}, body.error().text};
    } else if (auto newest = newest_appcast_version(*body); !newest) {
        result = {UpdateCheckResult::Kind::Failed, {}, newest.error().text};
    } else {
        const bool newer = compare_versions(*newest, current_version_) > 0;
        result = {newer ? UpdateCheckResult::Kind::UpdateAvailable : UpdateCheckResult::Kind::UpToDate, *newest, {}};
        log::info(log::kApp, "Update check: newest version {}, this is {}", *newest, current_version_);
    }
    // A feed that cannot be read is a network matter, not a crash report.
    if (result.kind == UpdateCheckResult::Kind::Failed)
        log::warn(kSentryIgnore, "Failed to check for updates: {}", result.error);
    if (handler) handler(result);
}

void UpdateClient::cleanup() {
    std::vector<core::Worker> checks;
    {
        std::lock_guard lock(mutex_);
        cancel_.store(true);
        checks.swap(checks_);
    }
    checks.clear();  // each joins as it goes
}

int update_can_shutdown() { return 1; }

void update_shutdown_request() {
    std::function<void(std::function<void()>)> post;
    std::function<void()> quit;
    {
        std::lock_guard lock(ui_loop().mutex);
        post = ui_loop().post;
        quit = ui_loop().quit;
    }
    if (!post || !quit) return;  // no event loop yet: start-up goes on
    post(std::move(quit));
}

bool post_to_ui_loop(std::function<void()> task) {
    std::function<void(std::function<void()>)> post;
    {
        std::lock_guard lock(ui_loop().mutex);
        post = ui_loop().post;
    }
    if (!post) return false;
    post(std::move(task));
    return true;
}

void set_ui_loop(std::function<void(std::function<void()>)> post, std::function<void()> quit) {
    std::lock_guard lock(ui_loop().mutex);
    ui_loop().post = std::move(post);
    ui_loop().quit = std::move(quit);
}

}  // namespace nv::app
