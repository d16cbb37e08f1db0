// Zip texture packs: any bytes as an archive, at its root or with a base folder. Every listed
// entry exists with the size it reports; loading it either fails or fills the buffer, and a
// buffer one byte short is never written.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit.h"
#include "textures/file_system.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::filesystem::path file = fuzz::scratch_folder() / "pack.vsz";
    fuzz::put_file(file, data + 1, size - 1);
    std::unique_ptr<Vesmer::FileSystemZip> zip;
    {
        fuzz::QuietStderr quiet;
        zip = Vesmer::FileSystemZip::create(file, (data[0] & 1) != 0 ? "pack" : "");
    }
    if (zip == nullptr) return 0;

    std::vector<uint8_t> buffer;
    const Vesmer::FileSystemIterator end = zip->end();
    for (Vesmer::FileSystemIterator it = zip->begin(); !it->equals(*end); it->increment()) {
        const std::string path = it->current();
        const uint64_t entrySize = zip->getSize(path);
        if (!zip->exists(path) || zip->makeCanonical(path) != path) __builtin_trap();
        // Declared sizes are the archive's word; only small ones are worth the memory here.
        if (entrySize > (uint64_t(1) << 20)) {
            if (zip->load(path, nullptr, 0)) __builtin_trap();
            continue;
        }
        buffer.assign(entrySize + 1, 0xA5);
        if (entrySize > 0) {
            if (zip->load(path, buffer.data(), entrySize - 1)) __builtin_trap();
            for (uint8_t byte : buffer) {
                if (byte != 0xA5) __builtin_trap();
            }
        }
        zip->load(path, buffer.data(), entrySize);
        if (buffer[entrySize] != 0xA5) __builtin_trap();
    }
    return 0;
}
