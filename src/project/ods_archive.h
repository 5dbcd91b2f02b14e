#pragma once
// The ZIP container of an ODS file, held in memory: reading content.xml out of it a piece at a
// time, and writing an archive from another one, whose members libzip copies as they are.
#include <zip.h>

#include <cstdint>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "project/ods_content.h"

namespace nv::project::ods {

struct ZipDeleter {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDeleter>;

// Opens an archive for reading; `bytes` must outlive it. No bytes at all: "empty file".
std::expected<ZipPtr, std::string> open_archive(std::string_view bytes);

// content.xml of an archive, inflated a piece at a time and counted as it comes: the declared
// size is only a claim, and nothing past kMaxContentBytes is ever read. Content the manifest
// says is encrypted (a workbook saved with a password) is refused as "password-protected".
ContentSource content_of(zip_t* archive);

// An archive made from `base` (empty: a new one) by `edit`, as bytes. Members `edit` leaves alone
// are copied from `base` unchanged, compressed data and order included.
using ArchiveEdit = std::function<std::expected<void, std::string>(zip_t*)>;
std::expected<std::string, std::string> edit_archive(std::string_view base, const ArchiveEdit& edit);


// A part of content.xml deflated on its own (raw deflate at kContentDeflateLevel, ended on a byte
// boundary with no final block): parts so made, one after another, are one deflate stream of
// their bytes together once the stream's end is added. A part that is the same is deflated once.
struct DeflatedPart {
    std::string data;
    std::uint32_t crc = 0;  // CRC-32 of the bytes
    std::uint64_t size = 0;
};
std::expected<DeflatedPart, std::string> deflate_part(std::string_view bytes);

// content.xml made of parts, in order: their data joined, the stream ended, their CRCs combined.
class DeflatedContent {
public:
    void add(const DeflatedPart& part);
    const std::string& data() const { return data_; }
    std::uint32_t crc() const { return crc_; }
    std::uint64_t size() const { return size_; }
    void end();

private:
    std::string data_;
    std::uint32_t crc_ = 0;
    std::uint64_t size_ = 0;
};

// In an archive being edited: content.xml replaced by `content` (which must outlive the edit),
// deflated already, which libzip copies as it is. The new member goes last.
std::expected<void, std::string> replace_content(zip_t* archive, const DeflatedContent& content);

}  // namespace nv::project::ods
