// The enabled-mod list: any bytes as "mods.json" (and, split by the first byte,
// as its backup). Reading never throws, and what it reads writes back.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "kalvo/mods/mods_list.h"
#include "kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t main_size = std::min<size_t>(data[0], size - 1);
    const std::filesystem::path path = fuzz::scratch_folder() / "mods.json";
    fuzz::put_file(path, data + 1, main_size);
    std::filesystem::path backup = path;
    backup += ".bak";
    fuzz::put_file(backup, data + 1 + main_size, size - 1 - main_size);

    std::string latest;
    std::set<std::string> enabled;
    std::vector<std::string> order;
    bool corrupt = false;
    if (kalvo::mods::read_mods_list(path, latest, enabled, order, &corrupt)) {
        if (corrupt) __builtin_trap();
        std::filesystem::path written = fuzz::scratch_folder() / "written.json";
        if (!kalvo::mods::write_mods_list(written, latest, enabled, order)) __builtin_trap();
    }
    return 0;
}
