#include "platform/page_blocks.h"

#include <sys/mman.h>

namespace nv::platform {

void* map_block(std::size_t bytes) {
    // Taking the pages at once costs less than a fault for each.
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void* remap_block(void* block, std::size_t old_bytes, std::size_t new_bytes) {
    void* p = mremap(block, old_bytes, new_bytes, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

void unmap_block(void* block, std::size_t bytes) { munmap(block, bytes); }

}  // namespace nv::platform
