#pragma once
// Blocks of memory that are pages of their own, given back to the system the moment they are
// freed: for big blocks an allocator wants returned at once, where the C library would keep them.
#include <cstddef>

namespace nv::platform {

// A block of `bytes` with its pages taken at once, or nullptr.
void* map_block(std::size_t bytes);
// The block of `old_bytes` at `block` grown or shrunk to `new_bytes` (it may move), or nullptr
// with the block as it was.
void* remap_block(void* block, std::size_t old_bytes, std::size_t new_bytes);
void unmap_block(void* block, std::size_t bytes);

}  // namespace nv::platform
