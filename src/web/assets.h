#pragma once
// The files the web server answers with, compiled into the program.
#include <cstdint>
#include <span>
#include <string_view>

namespace nv::web {

struct Asset {
    std::string_view content_type;
    std::span<const std::uint8_t> bytes;
};

// The viewer page (served as "/").
Asset viewer_page();

// "/lib/<name>": the MessagePack browser build; nothing for any other name.
const Asset* library_asset(std::string_view name);
// "/fonts/<name>": the five Red Hat Display weights; nothing for any other name.
const Asset* font_asset(std::string_view name);
// "/favicon.ico", "/favicon.png", "/logo.png" by their single path segment; nothing otherwise.
const Asset* top_level_asset(std::string_view segment);

}  // namespace nv::web
