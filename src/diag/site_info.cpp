#include "diag/site_info.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "core/crash_scope.h"
#include "core/log.h"
#include "diag/geo.h"

namespace nv::diag {

namespace {

struct SiteRecord {
    std::shared_mutex mutex;
    std::optional<SiteInfo> value;
};

SiteRecord& site_record() {
    static SiteRecord* record = new SiteRecord();  // never destroyed: loggers may run at exit
    return *record;
}

bool is_white(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0; }

// Unicode White_Space removed at both ends.
std::string_view trim_white(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t begin = 0, end = static_cast<int32_t>(s.size());
    while (begin < end) {
        int32_t i = begin;
        UChar32 c;
        U8_NEXT(p, i, end, c);
        if (c < 0 || !is_white(c)) break;
        begin = i;
    }
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(p, begin, i, c);
        if (c < 0 || !is_white(c)) break;
        end = i;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The charset parameter of a Content-Type value, without quotes; empty when none.
std::string charset_of(std::string_view content_type) {
    const std::string lower = lower_ascii(content_type);
    const auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view v = std::string_view(content_type).substr(at + 8);
    v = v.substr(0, v.find(';'));
    while (!v.empty() && (v.front() == ' ' || v.front() == '"' || v.front() == '\'')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '"' || v.back() == '\'')) v.remove_suffix(1);
    return std::string(v);
}

std::optional<std::string> convert(std::string_view bytes, const char* charset) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> from(ucnv_open(charset, &status), ucnv_close);
    if (U_FAILURE(status) || !from) return std::nullopt;
    // Undecodable bytes become U+FFFD rather than the converter's own substitute.
    const UChar replacement = 0xFFFD;
    status = U_ZERO_ERROR;
    ucnv_setSubstString(from.get(), &replacement, 1, &status);
    status = U_ZERO_ERROR;
    std::vector<UChar> wide(bytes.size() * 2 + 1);
    const int32_t n = ucnv_toUChars(from.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out(static_cast<std::size_t>(n) * 3 + 1, '\0');
    int32_t written = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, wide.data(), n, 0xFFFD, nullptr,
                       &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

std::optional<SiteInfo> parse_trace_page(std::string_view text) {
    SiteInfo site;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = trim_white(line.substr(eq + 1));
        if (key == "ip")
            site.public_ip = value;
        else if (key == "loc")
            site.country = value;
        else if (key == "colo")
            site.colo = value;
    }
    if (site.public_ip.empty()) return std::nullopt;
    return site;
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
    const std::string charset = charset_of(content_type);
    if (!charset.empty()) {
        if (auto text = convert(bytes, charset.c_str())) return std::move(*text);
    }
    if (auto text = convert(bytes, "UTF-8")) return std::move(*text);
    return std::string(bytes);
}

std::optional<SiteInfo> stored_site() {
    auto& r = site_record();
    std::shared_lock lock(r.mutex);
    return r.value;
}

bool take_site_result(const SiteInfo& site) {
    auto& r = site_record();
    {
        std::shared_lock lock(r.mutex);
        if (r.value && *r.value == site) return false;
    }
    log::info(log::kSentryIgnore, "Public IP {} ({} via {})", log::escape_control(site.public_ip),
              log::escape_control(site.country), log::escape_control(site.colo));
    core::crash_scope::set_tag("public_ip", site.public_ip);
    if (!site.country.empty()) core::crash_scope::set_tag("site_country", site.country);
    if (!site.colo.empty()) core::crash_scope::set_tag("site_colo", site.colo);
    std::unique_lock lock(r.mutex);
    r.value = site;
    return true;
}

LogRecord apply_site_tags(LogRecord record) {
    std::optional<SiteInfo> site;
    {
        auto& r = site_record();
        std::shared_lock lock(r.mutex);
        site = r.value;
    }
    auto& attributes = record.attributes;
    if (!attributes.is_object()) attributes = nlohmann::ordered_json::object();
    auto add = [&](const char* name, auto value) {
        if (!attributes.contains(name)) attributes[name] = std::move(value);
    };
    if (site) {
        if (!site->public_ip.empty()) add("client.public_ip", site->public_ip);
        if (!site->country.empty()) add("client.country", site->country);
        if (!site->colo.empty()) add("client.colo", site->colo);
    }
    if (const auto fix = stored_location()) {
        auto number = [](double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nlohmann::ordered_json(); };
        add("client.lat", number(fix->latitude));
        add("client.lon", number(fix->longitude));
    }
    return record;
}

void reset_site_for_tests() {
    auto& r = site_record();
    std::unique_lock lock(r.mutex);
    r.value.reset();
}

}  // namespace nv::diag
