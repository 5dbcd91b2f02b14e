#include "project/ods_archive.h"

#include <fmt/format.h>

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

std::expected<void, std::string> replace_content(zip_t* archive, std::string_view content) {
    const zip_int64_t index = zip_name_locate(archive, "content.xml", 0);
    if (index < 0) return std::unexpected(std::string("content.xml is missing"));
    if (zip_delete(archive, static_cast<zip_uint64_t>(index)) != 0) return std::unexpected(std::string(zip_strerror(archive)));
    zip_source_t* data = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (!data) return std::unexpected(std::string(zip_strerror(archive)));
    const zip_int64_t added = zip_file_add(archive, "content.xml", data, ZIP_FL_ENC_UTF_8);
    if (added < 0) {
        zip_source_free(data);
        return std::unexpected(std::string(zip_strerror(archive)));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(added), ZIP_CM_DEFLATE, kContentDeflateLevel) != 0)
        return std::unexpected(std::string(zip_strerror(archive)));
    return {};
}

}  // namespace nv::project::ods
