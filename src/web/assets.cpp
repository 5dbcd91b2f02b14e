#include "web/assets.h"

#include <array>
#include <utility>

namespace nv::web {

namespace embedded {
extern const std::span<const std::uint8_t> index_html, msgpack_js, favicon_ico, favicon_png, logo_png, font_400,
    font_500, font_600, font_700, font_800;
}

namespace {

using Named = std::pair<std::string_view, Asset>;

const Asset* find(std::span<const Named> table, std::string_view name) {
    for (const auto& [key, asset] : table)
        if (key == name) return &asset;
    return nullptr;
}

}  // namespace

Asset viewer_page() { return {"text/html", embedded::index_html}; }

const Asset* library_asset(std::string_view name) {
    static const std::array<Named, 1> table{
        Named{"msgpack.min.js", {"application/javascript; charset=utf-8", embedded::msgpack_js}}};
    return find(table, name);
}

const Asset* font_asset(std::string_view name) {
    static const std::array<Named, 5> table{
        Named{"RedHatDisplay-400.ttf", {"font/ttf", embedded::font_400}},
        Named{"RedHatDisplay-500.ttf", {"font/ttf", embedded::font_500}},
        Named{"RedHatDisplay-600.ttf", {"font/ttf", embedded::font_600}},
        Named{"RedHatDisplay-700.ttf", {"font/ttf", embedded::font_700}},
        Named{"RedHatDisplay-800.ttf", {"font/ttf", embedded::font_800}},
    };
    return find(table, name);
}

const Asset* top_level_asset(std::string_view segment) {
    static const std::array<Named, 3> table{
        Named{"favicon.ico", {"image/x-icon", embedded::favicon_ico}},
        Named{"favicon.png", {"image/png", embedded::favicon_png}},
        Named{"logo.png", {"image/png", embedded::logo_png}},
    };
    return find(table, segment);
}

}  // namespace nv::web
