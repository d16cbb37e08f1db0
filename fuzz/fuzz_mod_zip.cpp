// Packed mods: any bytes as a ".kvd" image in memory. Opening gives a status and
// never reads outside the image; every entry the archive lists is then loaded
// through the mod's file handle, within the size caps. The reader itself reads
// each small entry into a buffer of its stated size and into a growing vector:
// both must agree, and neither writes past the stated size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kalvo/mods/mod_files.h"
#include "kalvo/zip_reader.h"
#include "kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kalvo::mods::ModRegistry* registry = [] {
        auto* r = new kalvo::mods::ModRegistry();
        r->add_game_registration("fh");
        return r;
    }();
    {
        fuzz::QuietStderr quiet;
        registry->close_all_mods();
        std::string detail;
        kalvo::mods::open_mod_in_memory(*registry, data, size, detail, {}, (size & 1) != 0);
    }

    fuzz::QuietStderr quiet;
    kalvo::mods::ModOpenStatus status;
    kalvo::mods::ZipModFileHandle handle(data, size, status);
    std::string why;
    const auto archive = kalvo::zip::Archive::open(data, size, kalvo::zip::Limits{}, why);
    // The handle reads through the same reader with the same bounds.
    if ((archive != nullptr) != (status == kalvo::mods::ModOpenStatus::good)) __builtin_trap();
    if (!archive) return 0;
    const std::vector<kalvo::zip::Entry>& entries = archive->entries();
    for (size_t i = 0; i < entries.size() && i < 64; ++i) {
        const kalvo::zip::Entry& entry = entries[i];
        const std::string name(entry.name());
        bool found = false;
        const std::vector<uint8_t> bytes = handle.load_entry(name, found);
        if (bytes.size() > kalvo::mods::entry_cap(name) || (!found && !bytes.empty())) __builtin_trap();
        (void)handle.has_entry(name);
        if (entry.size > (uint64_t{1} << 20)) continue;
        std::vector<uint8_t> buffer(entry.size + 1, 0xA5);
        std::vector<uint8_t> grown;
        const std::string into_buffer = archive->read(entry, buffer.data());
        const std::string into_vector = archive->read(entry, grown);
        if (buffer[entry.size] != 0xA5 || into_buffer.empty() != into_vector.empty()) __builtin_trap();
        if (into_buffer.empty() &&
            (grown.size() != entry.size || !std::equal(grown.begin(), grown.end(), buffer.begin())))
            __builtin_trap();
    }
    return 0;
}
