/*
 * Builds the console's address window from one shared memory object and private pages.
 * create_console_window must succeed first, because the other views map the object it records.
 * Views of the same object bytes alias each other, while private ranges have storage of their own,
 * which is why the two are zeroed differently.
 */
#include "platform/memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vornic::platform {

namespace {
// The shared object behind the RDRAM views; lives as long as the process.
int g_object_fd = -1;
}  // namespace

uint8_t* create_console_window() {
    int fd = memfd_create("rdram", MFD_CLOEXEC);
    if (fd < 0) return nullptr;
    if (ftruncate(fd, static_cast<off_t>(rdram_object_size)) != 0) {
        close(fd);
        return nullptr;
    }
    // Reserves the whole range without access, so the later MAP_FIXED mappings replace only
    // addresses this window owns.
    void* window = mmap(nullptr, window_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (window == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    void* view = mmap(window, rdram_object_size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (view == MAP_FAILED) {
        munmap(window, window_size);
        close(fd);
        return nullptr;
    }
    // Recorded only once every step has succeeded; until then map_object_view refuses.
    g_object_fd = fd;
    return static_cast<uint8_t*>(window);
}

bool map_object_view(uint8_t* window, uint64_t window_offset, uint64_t object_offset, uint64_t size) {
    if (g_object_fd < 0 || size == 0 || window_offset + size > window_size ||
        object_offset + size > rdram_object_size)
        return false;
    // Both offsets must be multiples of the page size, or mmap fails.
    void* view = mmap(window + window_offset, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, g_object_fd,
                      static_cast<off_t>(object_offset));
    return view != MAP_FAILED;
}

bool commit_private(uint8_t* window, uint64_t window_offset, uint64_t size) {
    if (size == 0 || window_offset + size > window_size) return false;
    void* pages = mmap(window + window_offset, size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    return pages != MAP_FAILED;
}

void zero_object(uint8_t*) {
    if (g_object_fd >= 0)
        fallocate(g_object_fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(rdram_object_size));
}

void zero_private(uint8_t* window, uint64_t window_offset, uint64_t size) {
    // Private anonymous pages read as zero after this; a shared view would get the object's old
    // bytes back.
    madvise(window + window_offset, size, MADV_DONTNEED);
}

}  // namespace vornic::platform
