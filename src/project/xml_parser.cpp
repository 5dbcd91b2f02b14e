#include "project/xml_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace nv::project::xml {
namespace {

void refuse_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<Parser*>(data)->fail("a document type declaration is not allowed");
}

// expat's allocation functions take no user data: a block is charged to the account of the parser
// that is running on this thread, and remembers it, so that growing or freeing it later settles
// with the same one.
thread_local MemoryAccount* charged = nullptr;

class Charge {
public:
    explicit Charge(MemoryAccount& account) : before_(charged) { charged = &account; }
    ~Charge() { charged = before_; }
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;

private:
    MemoryAccount* before_;
};

struct alignas(std::max_align_t) BlockHead {
    std::size_t size;  // with this head
    MemoryAccount* account;
};

bool allow(MemoryAccount* account, std::size_t more) {
    if (!account) return true;
    if (account->used + more <= account->limit) return true;
    account->refused = true;
    return false;
}

void* take(std::size_t size) {
    const std::size_t total = size + sizeof(BlockHead);
    if (total < size || !allow(charged, total)) return nullptr;
    auto* head = static_cast<BlockHead*>(std::malloc(total));
    if (!head) return nullptr;
    *head = {total, charged};
    if (charged) {
        charged->used += total;
        charged->last_block = total;
    }
    return head + 1;
}

void give_back(void* block) {
    if (!block) return;
    auto* head = static_cast<BlockHead*>(block) - 1;
    if (head->account) head->account->used -= head->size;
    std::free(head);
}

void* retake(void* block, std::size_t size) {
    if (!block) return take(size);
    auto* head = static_cast<BlockHead*>(block) - 1;
    MemoryAccount* account = head->account;
    const std::size_t before = head->size, total = size + sizeof(BlockHead);
    if (total < size || (total > before && !allow(account, total - before))) return nullptr;
    auto* grown = static_cast<BlockHead*>(std::realloc(head, total));
    if (!grown) return nullptr;
    grown->size = total;
    if (account) account->used = account->used - before + total;
    return grown + 1;
}

const XML_Memory_Handling_Suite kCounted{take, retake, give_back};

// Pieces longer than this go to expat a part at a time, so its buffer stays this size while it
// holds no long token.
constexpr std::size_t kSlice = 256 * 1024;

}  // namespace

Name split_name(const XML_Char* name) {
    const std::string_view all(name);
    const auto sep = all.rfind(' ');
    if (sep == std::string_view::npos) return {{}, all};
    return {all.substr(0, sep), all.substr(sep + 1)};
}

Parser::Parser(std::uint64_t memory_limit) : account_{0, memory_limit} {
    Charge charge(account_);
    parser_ = XML_ParserCreate_MM("UTF-8", &kCounted, " ");
    if (!parser_) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetStartDoctypeDeclHandler(parser_, refuse_doctype);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(
        parser_,
        [](void* data, const XML_Char* name, const XML_Char** attrs) {
            auto& self = of(data);
            if (++self.depth_ > kMaxDepth) self.fail("elements nested too deeply");
            if (self.start_ && !self.failed()) self.start_(data, name, attrs);
        },
        [](void* data, const XML_Char* name) {
            auto& self = of(data);
            --self.depth_;
            if (self.end_ && !self.failed()) self.end_(data, name);
        });
}

Parser::~Parser() { XML_ParserFree(parser_); }

void Parser::set_element_handlers(XML_StartElementHandler start, XML_EndElementHandler end) {
    start_ = start;
    end_ = end;
}

std::string Parser::position() const {
    return fmt::format("{}:{}", XML_GetCurrentLineNumber(parser_), XML_GetCurrentColumnNumber(parser_) + 1);
}

void Parser::fail(std::string message) {
    if (failed()) return;
    error_ = position() + ": " + message;
    XML_StopParser(parser_, XML_FALSE);
}

std::unexpected<std::string> Parser::error() {
    if (!failed()) {
        if (account_.refused)
            error_ = position() + ": " +
                     fmt::format("reading the XML takes more memory than the limit of {} MiB", account_.limit >> 20);
        else
            error_ = "is not well-formed: " + position() + ": " + XML_ErrorString(XML_GetErrorCode(parser_));
    }
    return std::unexpected(error_);
}

// expat 2.5 scans an unfinished token again from its start each time more input comes. Given
// input at least as long as what it holds, it holds at most twice as much the next time, so a
// token is scanned a few times its length in all, not once for every piece it spans.
std::expected<void, std::string> Parser::feed(std::string_view bytes, bool last) {
    if (failed() || finished_) return error();
    Charge charge(account_);
    while (!bytes.empty()) {
        if (!space_) {
            room_ = static_cast<std::size_t>(std::min<std::uint64_t>(room_for(bytes.size()), INT_MAX / 2));
            account_.last_block = 0;
            space_ = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(room_)));
            if (!space_) return error();
            if (account_.last_block) capacity_ = account_.last_block - sizeof(BlockHead);
            held_ = 0;
        }
        const std::size_t n = std::min(bytes.size(), room_ - held_);
        std::memcpy(space_ + held_, bytes.data(), n);
        held_ += n;
        bytes.remove_prefix(n);
        if (held_ == room_)
            if (auto parsed = parse(last && bytes.empty()); !parsed) return parsed;
    }
    if (last && !finished_) return parse(true);
    return {};
}

// expat 2.5 keeps up to 1 KiB (XML_CONTEXT_BYTES) before what it has not parsed. When that and
// the input asked for do not fit its buffer, it makes one of twice the size from its parse
// position to the buffer's end, and frees the old one after the copy. Asking for what fills that
// new buffer wastes none of it: a long token takes about one and a half times its size.
std::uint64_t Parser::room_for(std::size_t coming) const {
    constexpr std::uint64_t kContext = 1024;
    const std::uint64_t piece = std::min(coming, kSlice);
    if (pending_ <= kSlice) return std::max<std::uint64_t>(pending_, piece);
    if (capacity_ >= 2 * pending_ + kContext) return pending_;
    const std::uint64_t free = capacity_ > holding_ ? capacity_ - holding_ : 0;
    return pending_ + 2 * free - kContext;
}

std::expected<void, std::string> Parser::parse(bool last) {
    const bool gathered = space_ != nullptr;
    const int n = static_cast<int>(held_);
    space_ = nullptr;
    held_ = 0;
    finished_ = last;
    const XML_Status status =
        gathered ? XML_ParseBuffer(parser_, n, last) : XML_Parse(parser_, nullptr, 0, last ? XML_TRUE : XML_FALSE);
    if (status != XML_STATUS_OK || failed()) return error();
    // What expat holds from where it stopped to the end of its input.
    int offset = 0, size = 0;
    const char* buffer = XML_GetInputContext(parser_, &offset, &size);
    const bool known = buffer && offset >= 0 && offset <= size;
    pending_ = known ? static_cast<std::uint64_t>(size - offset) : 0;
    holding_ = known ? static_cast<std::uint64_t>(size) : 0;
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
