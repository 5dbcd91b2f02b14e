#pragma once
// A file as the program last saw it: enough to tell, before a write, whether someone else has
// written it since.
#include <cstdint>

#include "core/hash.h"

namespace nv::project {

// A file as it was seen; the digest is of its bytes.
struct FileFingerprint {
    bool exists = false;
    std::uintmax_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t inode = 0;
    core::Sha256Digest digest{};
    // Size, time and inode: whether the bytes need to be read to tell.
    bool same_stat(const FileFingerprint& other) const {
        return exists == other.exists && size == other.size && modified_ns == other.modified_ns && inode == other.inode;
    }
};

}  // namespace nv::project
