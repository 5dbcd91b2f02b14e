#include "diag/feedback.h"

#include <nlohmann/json.hpp>
#include <system_error>

#include "core/log.h"
#include "platform/files.h"
#include "settings/json_reader.h"

namespace nv::diag {

namespace {

constexpr std::string_view kTarget = log::kNetworking;
// A queue larger than this is not read whole; it stays for a look by hand.
constexpr std::uintmax_t kMaxQueueBytes = 16u << 20;

bool is_unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

std::string text_field(const nlohmann::json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Trims ASCII and Unicode white space the way a line of the queue may carry it.
std::string_view trim_line(std::string_view s) {
    auto white_prefix = [](std::string_view t) -> std::size_t {
        if (t.empty()) return 0;
        const unsigned char c = static_cast<unsigned char>(t[0]);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
        if (t.starts_with("\xC2\x85") || t.starts_with("\xC2\xA0")) return 2;
        if (t.starts_with("\xE1\x9A\x80") || t.starts_with("\xE3\x80\x80") || t.starts_with("\xE2\x80\xAF") ||
            t.starts_with("\xE2\x81\x9F"))
            return 3;
        if (t.size() >= 3 && t.starts_with("\xE2\x80") && static_cast<unsigned char>(t[2]) >= 0x80 &&
            (static_cast<unsigned char>(t[2]) <= 0x8A || t[2] == '\xA8' || t[2] == '\xA9'))
            return 3;
        return 0;
    };
    while (auto n = white_prefix(s)) s.remove_prefix(n);
    // From the back: step over one character at a time.
    for (;;) {
        std::size_t start = s.size();
        if (start == 0) break;
        --start;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        const auto tail = s.substr(start);
        if (white_prefix(tail) != tail.size()) break;
        s.remove_suffix(tail.size());
    }
    return s;
}

}  // namespace

std::string form_urlencode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_unreserved(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string feedback_form_body(const async::FeedbackRecord& r) {
    return "name=" + form_urlencode(r.name) + "&email=" + form_urlencode(r.email) +
           "&subject=" + form_urlencode(r.subject) + "&message=" + form_urlencode(r.message);
}

std::string feedback_queue_line(const async::FeedbackRecord& r) {
    nlohmann::ordered_json j;  // written in sorted key order
    j["email"] = r.email;
    j["message"] = r.message;
    j["name"] = r.name;
    j["subject"] = r.subject;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::expected<void, std::string> post_feedback(const FeedbackEndpoint& endpoint, const async::FeedbackRecord& record) {
    if (endpoint.url.empty()) return std::unexpected(std::string("no feedback address configured"));
    async::HttpsRequest request;
    request.url = endpoint.url;
    request.headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.post_body = feedback_form_body(record);
    request.follow_redirects = true;
    request.timeout_seconds = endpoint.timeout_seconds;
    request.ca_file = endpoint.ca_file;
    request.cancel = endpoint.cancel;
    request.max_body = 1 << 16;
    auto response = async::https_request(request);
    if (!response) return std::unexpected(response.error().text);
    if (response->status >= 400 && response->status <= 599)
        return std::unexpected("the feedback service answered HTTP " + std::to_string(response->status));
    return {};
}

void FeedbackQueue::submit(const FeedbackEndpoint& endpoint, const async::FeedbackRecord& record) {
    auto sent = post_feedback(endpoint, record);
    if (sent) return;
    log::error(kTarget, "Failed to send feedback, saving for later: {}", sent.error());
    append(record);
}

void FeedbackQueue::append(const async::FeedbackRecord& record) {
    const std::string line = feedback_queue_line(record);
    std::lock_guard lock(mutex_);
    auto file = platform::AppendFile::open(file_, 0600);
    if (!file) {
        log::error(kTarget, "Failed to open feedback file: {}", file.error());
        return;
    }
    if (auto written = file->append(line); !written)
        log::error(kTarget, "Failed to write feedback to file: {}", written.error());
}

void FeedbackQueue::flush(const FeedbackEndpoint& endpoint) {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (!std::filesystem::exists(file_, ec)) return;
    if (endpoint.url.empty()) {
        log::debug(kTarget, "Saved feedback kept: no feedback address configured");
        return;
    }
    auto text = platform::read_file(file_, kMaxQueueBytes);
    if (!text) {
        log::error(kTarget, "Failed to read saved feedback file: {}", text.error().text);
        return;
    }
    if (!settings::valid_utf8(*text)) {
        log::error(kTarget, "Failed to read saved feedback file: {}", "stream did not contain valid UTF-8");
        return;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        line = trim_line(line);
        if (line.empty()) continue;
        nlohmann::json j;
        try {
            j = nlohmann::json::parse(line);
        } catch (const nlohmann::json::exception& e) {
            log::error(kTarget, "Failed to parse saved feedback line, skipping: {}", log::escape_control(e.what()));
            continue;
        }
        const async::FeedbackRecord record{text_field(j, "name"), text_field(j, "email"), text_field(j, "subject"),
                                           text_field(j, "message")};
        if (auto sent = post_feedback(endpoint, record); !sent) {
            log::error(kTarget, "Failed to resend saved feedback, keeping file: {}", sent.error());
            return;
        }
    }
    if (!std::filesystem::remove(file_, ec) && ec)
        log::error(kTarget, "Failed to delete feedback file after flush: {}", ec.message());
}

}  // namespace nv::diag
