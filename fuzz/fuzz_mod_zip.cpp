// Packed mods: any bytes as a ".kvd" image in memory. Opening gives a status and
// never reads outside the image; every entry the archive lists is then loaded
// through the mod's file handle, within the size caps.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kalvo/mods/mod_files.h"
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

    kalvo::mods::ModOpenStatus status;
    kalvo::mods::ZipModFileHandle handle(data, size, status);
    if (status != kalvo::mods::ModOpenStatus::good) return 0;
    // The entry names as the archive lists them, read with a handle of the
    // library's own over the same image.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, 0, &error) : nullptr;
    zip_error_fini(&error);
    if (!archive) {
        if (source) zip_source_free(source);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 64; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        bool found = false;
        const std::vector<uint8_t> bytes = handle.load_entry(name, found);
        if (bytes.size() > kalvo::mods::entry_cap(name) || (!found && !bytes.empty())) __builtin_trap();
        (void)handle.has_entry(name);
    }
    zip_discard(archive);
    return 0;
}
