#include "project/ods_archive.h"

#include <fmt/format.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "project/xml_parser.h"

namespace nv::project::ods {
namespace {

std::string error_text(zip_error_t* error) { return zip_error_strerror(error); }

constexpr std::string_view kManifestNs = "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0";
// A manifest lists a few entries per member: far less than this even for large workbooks.
constexpr zip_uint64_t kMaxManifestBytes = 4u << 20;

// Whether the manifest gives content.xml encryption data, as a workbook saved with a password
// has: its content is then no XML until decrypted. A manifest that cannot be read says nothing.
class EncryptedContent {
public:
    explicit EncryptedContent(zip_t* archive) {
        const zip_int64_t index = zip_name_locate(archive, "META-INF/manifest.xml", 0);
        if (index < 0) return;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (!file) return;
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> guard(file, zip_fclose);
        parser_.set_owner(this);
        parser_.set_element_handlers(&EncryptedContent::start, &EncryptedContent::end);
        std::string chunk(64 * 1024, '\0');
        zip_uint64_t total = 0;
        while (!found_) {
            const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
            if (n < 0 || (total += static_cast<zip_uint64_t>(n)) > kMaxManifestBytes) return;
            if (!parser_.feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), n == 0)) return;
            if (n == 0) return;
        }
    }
    bool found() const { return found_; }

private:
    static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
        auto& self = xml::Parser::owner_of<EncryptedContent>(data);
        const auto element = xml::split_name(name);
        if (element.uri != kManifestNs) return;
        if (element.local == "file-entry") {
            self.in_content_ = false;
            for (const XML_Char** a = attributes; *a; a += 2)
                if (xml::split_name(*a).is(kManifestNs, "full-path"))
                    self.in_content_ = std::string_view(a[1]) == "content.xml";
        } else if (element.local == "encryption-data" && self.in_content_) {
            self.found_ = true;
            xml::Parser::of(data).fail("encrypted");  // nothing more to read
        }
    }
    static void end(void* data, const XML_Char* name) {
        if (xml::split_name(name).is(kManifestNs, "file-entry"))
            xml::Parser::owner_of<EncryptedContent>(data).in_content_ = false;
    }

    xml::Parser parser_;
    bool in_content_ = false;
    bool found_ = false;
};

}  // namespace

std::expected<ZipPtr, std::string> open_archive(std::string_view bytes) {
    // libzip takes no bytes for an archive with no members, which would hide the real cause.
    if (bytes.empty()) return std::unexpected(std::string("empty file"));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        auto text = error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    ZipPtr archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        auto text = "not an ODS file: " + error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    return archive;
}

ContentSource content_of(zip_t* archive) {
    return [archive](const ContentSink& sink) -> std::expected<void, std::string> {
        const zip_int64_t index = zip_name_locate(archive, "content.xml", 0);
        if (index < 0) return std::unexpected(std::string("not an ODS file: content.xml is missing"));
        if (EncryptedContent(archive).found()) return std::unexpected(std::string("password-protected"));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            return std::unexpected(std::string("content.xml: ") + zip_strerror(archive));
        const auto too_large = [] {
            return std::unexpected(fmt::format("content.xml is larger than the limit of {} bytes", kMaxContentBytes));
        };
        if (stat.size > kMaxContentBytes) return too_large();
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
        if (!file) return std::unexpected(std::string("content.xml: ") + zip_strerror(archive));
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> guard(file, zip_fclose);
        std::uint64_t total = 0;
        std::string chunk(256 * 1024, '\0');
        while (true) {
            const zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
            if (n < 0) return std::unexpected(std::string("content.xml: ") + zip_file_strerror(file));
            if (n == 0) break;
            total += static_cast<std::uint64_t>(n);
            if (total > kMaxContentBytes) return too_large();
            if (total > stat.size) return std::unexpected(std::string("content.xml is longer than its declared size"));
            if (!sink(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) return {};
        }
        if (total != stat.size) return std::unexpected(std::string("content.xml is truncated"));
        return {};
    };
}

std::expected<std::string, std::string> edit_archive(std::string_view base, const ArchiveEdit& edit) {
    zip_error_t error;
    zip_error_init(&error);
    auto fail = [&](std::string what) {
        zip_error_fini(&error);
        return std::unexpected(std::move(what));
    };
    // The source owns a copy of `base`: when it writes, libzip may let go of the data it started
    // with, which it must then own.
    void* copy = nullptr;
    if (!base.empty()) {
        copy = std::malloc(base.size());
        if (!copy) return fail("out of memory");
        std::memcpy(copy, base.data(), base.size());
    }
    zip_source_t* sink = zip_source_buffer_create(copy, base.size(), 1, &error);
    if (!sink) {
        std::free(copy);
        return fail(error_text(&error));
    }
    zip_source_keep(sink);
    std::unique_ptr<zip_source_t, decltype(&zip_source_free)> sink_guard(sink, zip_source_free);
    ZipPtr archive(zip_open_from_source(sink, base.empty() ? ZIP_CREATE | ZIP_TRUNCATE : 0, &error));
    if (!archive) return fail("not an ODS file: " + error_text(&error));
    if (auto edited = edit(archive.get()); !edited) return fail(std::move(edited.error()));
    if (zip_close(archive.get()) != 0) return fail(zip_strerror(archive.get()));
    archive.release();

    if (zip_source_open(sink) != 0) return fail(zip_error_strerror(zip_source_error(sink)));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(sink, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        zip_source_close(sink);
        return fail("could not size the archive");
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t n = zip_source_read(sink, bytes.data(), bytes.size());
    zip_source_close(sink);
    if (n < 0 || static_cast<zip_uint64_t>(n) != stat.size) return fail("could not read the archive back");
    zip_error_fini(&error);
    return bytes;
}

std::expected<DeflatedPart, std::string> deflate_part(std::string_view bytes) {
    DeflatedPart part;
    part.size = bytes.size();
    part.crc = static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    if (bytes.empty()) return part;
    // Parts are far below 4 GiB (content.xml is written within kMaxWrittenContentBytes).
    if (bytes.size() > kMaxWrittenContentBytes) return std::unexpected(std::string("content.xml part too large"));
    z_stream stream{};
    if (deflateInit2(&stream, static_cast<int>(kContentDeflateLevel), Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::unexpected(std::string("could not start deflating content.xml"));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    // A sync flush ends the part on a byte boundary without a final block.
    part.data.resize(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 64);
    std::size_t written = 0;
    int result = Z_OK;
    do {
        if (written == part.data.size()) part.data.resize(part.data.size() * 2);
        stream.next_out = reinterpret_cast<Bytef*>(part.data.data() + written);
        stream.avail_out = static_cast<uInt>(part.data.size() - written);
        result = deflate(&stream, Z_SYNC_FLUSH);
        written = part.data.size() - stream.avail_out;
    } while (result == Z_OK && stream.avail_out == 0);
    deflateEnd(&stream);
    if (result != Z_OK || stream.avail_in != 0) return std::unexpected(std::string("could not deflate content.xml"));
    part.data.resize(written);
    return part;
}

void DeflatedContent::add(const DeflatedPart& part) {
    data_ += part.data;
    crc_ = static_cast<std::uint32_t>(crc32_combine(crc_, part.crc, static_cast<z_off_t>(part.size)));
    size_ += part.size;
}

// A final, empty block of fixed codes.
void DeflatedContent::end() { data_.append("\x03\x00", 2); }

namespace {

struct Deflated {
    const DeflatedContent* content;
    zip_uint64_t at = 0;
    zip_error_t error;
};

zip_int64_t serve_deflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* self = static_cast<Deflated*>(state);
    const std::string& bytes = self->content->data();
    switch (command) {
        case ZIP_SOURCE_OPEN:
            self->at = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            const zip_uint64_t n = std::min<zip_uint64_t>(length, bytes.size() - self->at);
            std::memcpy(data, bytes.data() + self->at, static_cast<std::size_t>(n));
            self->at += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            if (length < sizeof(zip_stat_t)) return -1;
            auto* stat = static_cast<zip_stat_t*>(data);
            zip_stat_init(stat);
            // Data deflated already: libzip writes it as it is, with this size and CRC.
            stat->size = self->content->size();
            stat->comp_size = bytes.size();
            stat->comp_method = ZIP_CM_DEFLATE;
            stat->crc = self->content->crc();
            stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&self->error, data, length);
        case ZIP_SOURCE_FREE:
            zip_error_fini(&self->error);
            delete self;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

}  // namespace

std::expected<void, std::string> replace_content(zip_t* archive, const DeflatedContent& content) {
    const zip_int64_t index = zip_name_locate(archive, "content.xml", 0);
    if (index < 0) return std::unexpected(std::string("content.xml is missing"));
    if (zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) return std::unexpected(std::string(zip_strerror(archive)));
    auto* state = new Deflated{&content, 0, {}};
    zip_error_init(&state->error);
    zip_source_t* data = zip_source_function(archive, serve_deflated, state);
    if (!data) {
        zip_error_fini(&state->error);
        delete state;
        return std::unexpected(std::string(zip_strerror(archive)));
    }
    if (zip_file_add(archive, "content.xml", data, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(data);
        return std::unexpected(std::string(zip_strerror(archive)));
    }
    return {};
}

}  // namespace nv::project::ods
