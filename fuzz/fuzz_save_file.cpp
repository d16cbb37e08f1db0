// The save file as the game start reads it. The first byte picks the save kind
// and what stands under the file's name and its backup's; the second where the
// rest splits between the two. Every byte of the loaded buffer must come from
// the file, the backup or the zero fill.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit.h"
#include "kalvo/game.h"
#include "kalvo/runtime.h"
#include "kalvo/save.h"

namespace {

// A stand-in for console memory large enough for any save buffer at 0x80000000.
std::vector<uint8_t>& fake_memory() {
    static std::vector<uint8_t> memory(131072);
    return memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        kalvo::set_data_folder(fuzz::scratch_folder());
        return true;
    }();
    (void)ready;
    if (size < 2) return 0;
    const uint32_t kind = 1 + data[0] % 5;
    const bool main_folder = (data[0] & 0x40) != 0;   // a folder under the file's name
    const bool no_backup = (data[0] & 0x80) != 0;
    const size_t split = std::min<size_t>(size - 2, static_cast<size_t>(data[1]) * 512);
    const uint8_t* main = data + 2;
    const uint8_t* backup = data + 2 + split;
    const size_t main_size = split;
    const size_t backup_size = size - 2 - split;

    const std::filesystem::path file = fuzz::scratch_folder() / "saves" / "fuzz.bin";
    const std::filesystem::path bak = fuzz::scratch_folder() / "saves" / "fuzz.bin.bak";
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::remove_all(file, ec);
    std::filesystem::remove_all(bak, ec);
    if (main_folder) {
        std::filesystem::create_directories(file / "inside", ec);
    } else {
        fuzz::put_file(file, main, main_size);
    }
    if (!no_backup) fuzz::put_file(bak, backup, backup_size);

    kalvo::set_save_type(kind);
    {
        fuzz::QuietStderr quiet;
        kalvo::prepare_save_memory("fuzz");
    }
    const uint32_t buffer_size = kalvo::save_size_for_kind(kind);
    uint8_t* rdram = fake_memory().data();
    kalvo::save_read_to_rdram(rdram, 0x80000000u, 0, buffer_size);
    for (uint32_t i = 0; i < buffer_size; ++i) {
        const uint8_t b = kalvo::read_u8(rdram, 0x80000000u + i);
        const bool from_main = !main_folder && i < main_size && main[i] == b;
        const bool from_backup = !no_backup && i < backup_size && backup[i] == b;
        if (b != 0 && !from_main && !from_backup) __builtin_trap();
    }
    return 0;
}
