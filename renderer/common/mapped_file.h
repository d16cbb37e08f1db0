#pragma once

#include <cstdint>
#include <filesystem>

#include "common/platform.h"

namespace Vesmer {

// A file mapped whole into memory for reading. Either empty or open; once open
// its view stays valid and unchanging until the object is destroyed (there is no
// separate close). open is called at most once per object.
class MappedFile {
public:
    MappedFile() = default;
    // Same as the default constructor followed by open.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // True when the whole file is mapped. A failure prints one line naming the
    // failed call and the system's error text and leaves the object empty; an
    // empty file fails at the mapping step.
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return m_mapping.view != nullptr; }
    const uint8_t* data() const { return m_mapping.view; }
    int64_t size() const { return m_mapping.size; }

private:
    PlatformFileMapping m_mapping;
};

} // namespace Vesmer
