#include "project/workbook_sync.h"

#include "platform/files.h"

namespace nv::project {

FileFingerprint stat_fingerprint(const std::filesystem::path& path) {
    FileFingerprint file;
    const auto st = platform::stat_file(path);
    if (!st) return file;
    file.exists = true;
    file.size = st->size;
    file.modified_ns = st->modified_ns;
    file.inode = st->inode;
    return file;
}

std::filesystem::path libreoffice_lock_path(const std::filesystem::path& path) {
    return path.parent_path() / (".~lock." + path.filename().string() + "#");
}

}  // namespace nv::project
