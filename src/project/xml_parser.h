#pragma once
// expat set up as every reader of large XML here uses it: UTF-8 whatever the document declares,
// namespaces resolved (names come as "<namespace URI> <local name>"), a document type
// declaration refused, so no entity of the document's own is ever expanded. The text is fed a
// piece at a time; errors read "<line>:<column>: <message>".
//
// What a hostile text can cost is bounded here, for every reader alike: elements nest at most
// kMaxDepth deep, expat's own memory is counted against a limit, and a token longer than the
// pieces it comes in (a comment, a tag of many MiB) costs time in proportion to its length.
#include <expat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nv::project::xml {

// Open elements at once; real documents nest a dozen deep.
inline constexpr int kMaxDepth = 256;
// What expat may hold for one document. Reading the largest workbook the program writes (100,000
// cues, LibreOffice's re-save of it) takes it under 1 MiB: its tokens are short, and text is
// passed on as it comes. A token is held whole until it ends, in a buffer that doubles while the
// old one is copied, so this still reads one token of up to about 60 MiB; a longer one is refused.
inline constexpr std::uint64_t kMaxMemoryBytes = 128ull << 20;

struct Name {
    std::string_view uri, local;
    bool is(std::string_view u, std::string_view l) const { return uri == u && local == l; }
};
// A name as the parser gives it to a handler.
Name split_name(const XML_Char* name);

// What expat has taken for one parser, in blocks of ours, and how much it may take.
struct MemoryAccount {
    std::uint64_t used = 0, limit = 0;
    std::uint64_t last_block = 0;  // the size of the block taken last
    bool refused = false;
};

class Parser {
public:
    explicit Parser(std::uint64_t memory_limit = kMaxMemoryBytes);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    XML_Parser get() const { return parser_; }
    // The element handlers; every element event goes through the parser first, so that its own
    // limits hold for every reader. After a failure no handler is called.
    void set_element_handlers(XML_StartElementHandler start, XML_EndElementHandler end);
    // Handlers get the Parser as their user data; what they work for is its owner.
    void set_owner(void* owner) { owner_ = owner; }
    template <class T>
    static T& owner_of(void* user_data) {
        return *static_cast<T*>(static_cast<Parser*>(user_data)->owner_);
    }
    static Parser& of(void* user_data) { return *static_cast<Parser*>(user_data); }
    // The next piece of the text; `last` for the end of it. A text that is not well-formed XML
    // gives "not well-formed: " and expat's own message. Events may come a piece later than the
    // bytes that make them: while expat holds an unfinished token, pieces are gathered until
    // they are as long as what it holds.
    std::expected<void, std::string> feed(std::string_view bytes, bool last);
    // From a handler: stops the parser; feed reports `message` at the current position.
    void fail(std::string message);
    bool failed() const { return !error_.empty(); }
    // Where the current event starts in the whole text, and its length in bytes.
    std::uint64_t byte_index() const;
    int byte_count() const;
    // The bytes of the current event, as far as the parser still holds them.
    std::string_view event_bytes() const;

private:
    std::uint64_t room_for(std::size_t coming) const;
    std::expected<void, std::string> parse(bool last);
    std::unexpected<std::string> error();
    std::string position() const;

    MemoryAccount account_;
    XML_Parser parser_ = nullptr;
    void* owner_ = nullptr;
    XML_StartElementHandler start_ = nullptr;
    XML_EndElementHandler end_ = nullptr;
    int depth_ = 0;
    std::string error_;
    // Input gathered in expat's buffer and not parsed yet: `held_` bytes of the `room_` asked
    // for at `space_`. After the last parse, expat's buffer was `capacity_` bytes and held
    // `holding_`, of which the last `pending_` are not parsed yet.
    char* space_ = nullptr;
    std::size_t held_ = 0, room_ = 0;
    std::uint64_t pending_ = 0, holding_ = 0, capacity_ = 0;
    bool finished_ = false;
};

}  // namespace nv::project::xml
