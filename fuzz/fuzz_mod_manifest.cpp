// Mod manifests: any bytes as "mod.json". The reader ends with one status and
// never throws; a manifest it accepts names a mod id that is safe as a file name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kalvo/mods/mod_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> manifest(data, data + size);
    kalvo::mods::ModDescriptor descriptor;
    kalvo::config::Config config;
    std::string detail;
    const kalvo::mods::ModOpenStatus status = kalvo::mods::parse_mod_manifest(descriptor, manifest, detail, config);
    if (status == kalvo::mods::ModOpenStatus::good) {
        if (!kalvo::mods::is_safe_file_name(descriptor.mod_id)) __builtin_trap();
        for (const auto& library : descriptor.native_libraries)
            if (!kalvo::mods::is_safe_file_name(library.name)) __builtin_trap();
        // The configuration it built writes and evaluates like any other.
        config.apply_all_rules();
        (void)config.to_json();
    }
    return 0;
}
