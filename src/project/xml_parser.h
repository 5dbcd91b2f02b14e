#pragma once
// expat set up as every reader of large XML here uses it: UTF-8 whatever the document declares,
// namespaces resolved (names come as "<namespace URI> <local name>"), a document type
// declaration refused, so no entity of the document's own is ever expanded. The text is fed a
// piece at a time; errors read "<line>:<column>: <message>".
#include <expat.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace nv::project::xml {

struct Name {
    std::string_view uri, local;
    bool is(std::string_view u, std::string_view l) const { return uri == u && local == l; }
};
// A name as the parser gives it to a handler.
Name split_name(const XML_Char* name);

class Parser {
public:
    Parser();
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    XML_Parser get() const { return parser_; }
    // The element handlers; every element event goes through the parser first, so that its own
    // limits hold for every reader.
    void set_element_handlers(XML_StartElementHandler start, XML_EndElementHandler end);
    // Handlers get the Parser as their user data; what they work for is its owner.
    void set_owner(void* owner) { owner_ = owner; }
    template <class T>
    static T& owner_of(void* user_data) {
        return *static_cast<T*>(static_cast<Parser*>(user_data)->owner_);
    }
    static Parser& of(void* user_data) { return *static_cast<Parser*>(user_data); }
    // The next piece of the text; `last` for the end of it. A text that is not well-formed XML
    // gives "not well-formed: " and expat's own message.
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
    std::string position() const;
    XML_Parser parser_;
    void* owner_ = nullptr;
    XML_StartElementHandler start_ = nullptr;
    XML_EndElementHandler end_ = nullptr;
    std::string error_;
};

}  // namespace nv::project::xml
