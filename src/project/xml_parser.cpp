#include "project/xml_parser.h"

#include <fmt/format.h>

#include <climits>
#include <cstring>
#include <new>

namespace nv::project::xml {
namespace {

void refuse_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Parser*>(data)->fail("a document type declaration is not allowed");
}

}  // namespace

Name split_name(const XML_Char* name) {
    const std::string_view all(name);
    const auto sep = all.rfind(' ');
    if (sep == std::string_view::npos) return {{}, all};
    return {all.substr(0, sep), all.substr(sep + 1)};
}

Parser::Parser() : parser_(XML_ParserCreateNS("UTF-8", ' ')) {
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetStartDoctypeDeclHandler(parser_, refuse_doctype);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
}

Parser::~Parser() { XML_ParserFree(parser_); }

void Parser::set_element_handlers(XML_StartElementHandler start, XML_EndElementHandler end) {
    start_ = start;
    end_ = end;
    XML_SetElementHandler(
        parser_,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto& self = of(data);
            if (self.start_) self.start_(data, name, attrs);
        },
        [](void* data, const XML_Char* name) {
            auto& self = of(data);
            if (self.end_) self.end_(data, name);
        });
}

std::string Parser::position() const {
    return fmt::format("{}:{}", XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1);
}

void Parser::fail(std::string message) {
    if (failed()) return;
    error_ = position() + ": " + message;
    XML_StopParser(parser_, XML_FALSE);
}

std::expected<void, std::string> Parser::feed(std::string_view bytes, bool last) {
    if (failed()) return std::unexpected(error_);
    // expat takes an int length: large pieces go in parts.
    do {
        const std::size_t n = std::min<std::size_t>(bytes.size(), INT_MAX / 2);
        const bool end = last && n == bytes.size();
        if (XML_Parse(parser_, bytes.data(), static_cast<int>(n), end ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (!failed())
                error_ = "is not well-formed: " + position() + ": " + XML_ErrorString(XML_GetErrorCode(parser_));
            return std::unexpected(error_);
        }
        bytes.remove_prefix(n);
    } while (!bytes.empty());
    if (failed()) return std::unexpected(error_);
    return {};
}

std::uint64_t Parser::byte_index() const { return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(parser_)); }

int Parser::byte_count() const { return XML_GetCurrentByteCount(parser_); }

std::string_view Parser::event_bytes() const {
    int offset = 0, size = 0;
    const char* buffer = XML_GetInputContext(parser_, &offset, &size);
    const int count = byte_count();
    if (!buffer || count <= 0 || offset < 0 || offset + count > size) return {};
    return std::string_view(buffer + offset, static_cast<std::size_t>(count));
}

}  // namespace nv::project::xml
