/*
 * Ties a read-only mapping to an object's lifetime, leaving the mapping and unmapping to the
 * platform layer.
 */
#include "common/mapped_file.h"

#include <cassert>

namespace Vesmer {

MappedFile::MappedFile(const std::filesystem::path& path) { open(path); }

MappedFile::~MappedFile() { platformUnmapFile(m_mapping); }

bool MappedFile::open(const std::filesystem::path& path) {
    assert(!isOpen() && "a MappedFile is opened once");
    // Still refuses a second open where NDEBUG removes the assert.
    if (isOpen()) {
        return false;
    }
    return platformMapFileReadOnly(path, m_mapping);
}

} // namespace Vesmer
