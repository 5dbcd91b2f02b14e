// The shared XML parser: whatever pieces a text comes in, its readers see the same events at the
// same byte positions and the same errors at the same line and column; its nesting and memory
// limits refuse a hostile text, for the workbook reader and the rewrite alike.
#include "project/xml_parser.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ods_zip.h"
#include "project/ods.h"
#include "project/ods_rewrite.h"

using namespace nv::project;

namespace {

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Long texts are told apart by length and hash, so a failing comparison stays readable.
std::string shown(const std::string& s) {
    return s.size() <= 64 ? s : fmt::format("{} bytes #{:x}", s.size(), std::hash<std::string>{}(s));
}

// Every event as a reader sees it: element starts with their byte position and whether the bytes
// the parser gives for them are the document's own, ends, comments and text (runs of character
// data joined, however expat split them).
class Recorder {
public:
    explicit Recorder(std::string_view doc, std::uint64_t memory_limit = xml::kMaxMemoryBytes)
        : parser_(memory_limit), doc_(doc) {
        parser_.set_owner(this);
        parser_.set_element_handlers(on_start, on_end);
        XML_SetCharacterDataHandler(parser_.get(), on_text);
        XML_SetCommentHandler(parser_.get(), on_comment);
    }

    // The document fed in pieces of the given sizes (the last one repeated to its end); the
    // events, and last the error or "ok".
    std::vector<std::string> run(const std::vector<std::size_t>& sizes) {
        std::string_view rest = doc_;
        std::size_t i = 0;
        std::expected<void, std::string> fed;
        while (fed && !rest.empty()) {
            const std::size_t n = std::min(rest.size(), sizes[std::min(i++, sizes.size() - 1)]);
            fed = parser_.feed(rest.substr(0, n), n == rest.size());
            rest.remove_prefix(n);
        }
        if (fed && doc_.empty()) fed = parser_.feed({}, true);
        flush();
        events_.push_back(fed ? "ok" : fed.error());
        return std::move(events_);
    }

private:
    static Recorder& self(void* data) { return xml::Parser::owner_of<Recorder>(data); }
    static void on_start(void* data, const XML_Char* name, const XML_Char** attrs) {
        auto& r = self(data);
        r.flush();
        std::string event = fmt::format("<{} @{}", name, r.parser_.byte_index());
        const auto at = static_cast<std::size_t>(r.parser_.byte_index());
        const auto count = static_cast<std::size_t>(r.parser_.byte_count());
        if (r.parser_.event_bytes() != r.doc_.substr(at, count)) event += " (bytes differ)";
        for (std::size_t i = 0; attrs[i]; i += 2) event += fmt::format(" {}={}", attrs[i], shown(attrs[i + 1]));
        r.events_.push_back(std::move(event));
    }
    static void on_end(void* data, const XML_Char* name) {
        self(data).flush();
        self(data).events_.push_back(fmt::format("</{}", name));
    }
    static void on_text(void* data, const XML_Char* text, int len) {
        self(data).text_.append(text, static_cast<std::size_t>(len));
    }
    static void on_comment(void* data, const XML_Char* text) {
        self(data).flush();
        self(data).events_.push_back("comment " + shown(text));
    }
    void flush() {
        if (!text_.empty()) events_.push_back("text " + shown(text_));
        text_.clear();
    }

    xml::Parser parser_;
    std::string_view doc_;
    std::vector<std::string> events_;
    std::string text_;
};

std::vector<std::string> events_of(std::string_view doc, const std::vector<std::size_t>& sizes,
                                   std::uint64_t memory_limit = xml::kMaxMemoryBytes) {
    return Recorder(doc, memory_limit).run(sizes);
}

// One piece of the whole document.
const std::vector<std::size_t> kWhole{std::string::npos};

TEST(XmlParser, EverySplitOfASmallDocumentGivesTheSameEvents) {
    const std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r xmlns=\"urn:a\" xmlns:b=\"urn:b\">\r\n"
        "<b:c x=\"1\" b:y='&lt;\xC3\xA9&#x1F600;'>text &amp; more \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</b:c>"
        "<!-- a comment --><?pi data?><![CDATA[<raw>]]><e/>\r\n</r>";
    const auto whole = events_of(doc, kWhole);
    ASSERT_EQ(whole.back(), "ok");
    for (std::size_t at = 0; at <= doc.size(); ++at) {
        SCOPED_TRACE(fmt::format("split at {}", at));
        EXPECT_EQ(events_of(doc, {at, doc.size()}), whole);
    }
    for (std::size_t size = 1; size <= 16; ++size) {
        SCOPED_TRACE(fmt::format("pieces of {}", size));
        EXPECT_EQ(events_of(doc, {size}), whole);
    }
}

TEST(XmlParser, LongTokensAcrossManyPiecesReadWhole) {
    // A comment, an attribute value and a text, each longer than the pieces they come in, and
    // multi-byte characters at every offset against the piece boundaries.
    const std::string long_text = repeated("ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 60'000);
    const std::string doc = "<r><!--" + repeated("c", 700'000) + "--><a v=\"" + long_text + "\">" + long_text +
                            "</a><b/>" + repeated("<i x=\"1\"/>", 50'000) + "</r>";
    const auto whole = events_of(doc, kWhole);
    ASSERT_EQ(whole.back(), "ok");
    ASSERT_EQ(whole[1], "comment " + shown(repeated("c", 700'000)));
    for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{
             {1000}, {4093}, {65'536}, {256 * 1024}, {256 * 1024 + 7}, {3, 1'000'000, 1}, {7, 1 << 20}}) {
        SCOPED_TRACE(fmt::format("pieces of {}", sizes[0]));
        EXPECT_EQ(events_of(doc, sizes), whole);
    }
}

TEST(XmlParser, ErrorsKeepTheirLineAndColumnWhateverThePieces) {
    // After a comment of 100,000 lines and longer than any piece.
    const std::string before = "<r>\n<!--" + repeated("abcd\n", 100'000) + "-->\n";
    const struct {
        const char* what;
        std::string doc;
        std::string error;
    } cases[] = {
        {"a duplicate attribute", before + "  <b x='1' x='2'/></r>",
         "is not well-formed: 100003:12: duplicate attribute"},
        {"an unclosed element", before + "  <b>", "is not well-formed: 100003:6: no element found"},
        {"an element too deep", before + "  " + repeated("<d>", 300),
         fmt::format("100003:{}: elements nested too deeply", 3 + 3 * 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::vector<std::size_t>& sizes :
             std::vector<std::vector<std::size_t>>{kWhole, {1}, {4093}, {256 * 1024}, {100, 1 << 20}})
            EXPECT_EQ(events_of(c.doc, sizes).back(), c.error);
    }
}

TEST(XmlParser, ElementsNestAtMostTheLimitDeep) {
    const auto nested = [](int depth) { return repeated("<d>", depth) + repeated("</d>", depth); };
    EXPECT_EQ(events_of(nested(xml::kMaxDepth), kWhole).back(), "ok");
    const auto deeper = events_of(nested(xml::kMaxDepth + 1), kWhole);
    EXPECT_EQ(deeper.back(), fmt::format("1:{}: elements nested too deeply", 3 * xml::kMaxDepth + 1));
    // No handler hears of the element refused or of anything after it.
    EXPECT_EQ(deeper.size(), static_cast<std::size_t>(xml::kMaxDepth) + 1);
}

TEST(XmlParser, WhatExpatHoldsPastItsMemoryLimitIsRefused) {
    // A comment of 4 MiB is held whole until it ends: past a limit of 1 MiB, however it comes.
    const std::string doc = "<r>\n <!--" + std::string(4u << 20, 'c') + "--></r>";
    EXPECT_EQ(events_of(doc, {64 * 1024}).back(), "ok");
    for (const std::vector<std::size_t>& sizes : std::vector<std::vector<std::size_t>>{kWhole, {64 * 1024}}) {
        const auto events = events_of(doc, sizes, 1u << 20);
        EXPECT_EQ(events.back(), "2:2: reading the XML takes more memory than the limit of 1 MiB");
    }
    // So are many attributes on one element, which expat keeps apart from the text.
    std::string attributes = "<r";
    for (int i = 0; i < 30'000; ++i) attributes += fmt::format(" a{}=\"\"", i);
    EXPECT_EQ(events_of(attributes + "/>", {256 * 1024}, 1u << 20).back(),
              "1:1: reading the XML takes more memory than the limit of 1 MiB");
}

TEST(XmlParser, TheReaderAndTheRewriteRefuseDeepNestingAlike) {
    const std::string content =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
        "<table:table table:name=\"setlist\"/>" +
        repeated("<a>", 100'000) + repeated("</a>", 100'000) +
        "</office:spreadsheet></office:body></office:document-content>";
    const std::string file =
        nv::test::make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", content}});
    const std::string said =
        fmt::format("content.xml 1:{}: elements nested too deeply", content.find("<a>") + 1 + 3 * 253);
    const auto read = ods::read_workbook(file);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), said);
    const std::vector<ods::NewSheet> sheets{{"setlist", [] { return ods::Sheet{"setlist", {}}; }}};
    const auto rewritten = ods::rewrite_workbook(file, sheets);
    ASSERT_FALSE(rewritten.has_value());
    EXPECT_TRUE(rewritten.error().unreadable);
    EXPECT_EQ(rewritten.error().message, said);
}

}  // namespace
