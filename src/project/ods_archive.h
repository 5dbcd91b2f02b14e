#pragma once
// The ZIP container of an ODS file, held in memory: reading content.xml out of it a piece at a
// time, and writing an archive from another one, whose members libzip copies as they are.
#include <zip.h>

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

// In an archive being edited: content.xml replaced by `content` (which must outlive the edit),
// deflated at kContentDeflateLevel. The new member goes last: libzip 1.7 deflates a member
// replaced in place at its default level 9, whatever level is set, and level 9 takes about seven
// times as long for a file a third smaller.
std::expected<void, std::string> replace_content(zip_t* archive, std::string_view content);

}  // namespace nv::project::ods
