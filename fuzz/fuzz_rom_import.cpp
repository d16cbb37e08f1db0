// ROM import and the stored copy's check: any bytes as the player's file, in
// whichever byte order its first bytes claim, and the same bytes as a stored
// copy found at start-up. The one image the registered test game accepts is in
// the seed corpus in all three byte orders, so the import's success path runs too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit.h"
#include "kalvo/game.h"
#include "kalvo/rom.h"

namespace {

constexpr const char* kGameId = "fuzz.rom";

// Kept in step with the seeds in corpus/fuzz_rom_import/.
std::vector<uint8_t> accepted_image() {
    std::vector<uint8_t> image(0x400);
    const uint8_t magic[] = {0x80, 0x37, 0x12, 0x40};
    std::copy(std::begin(magic), std::end(magic), image.begin());
    const std::string name = "FUZZROM";
    std::copy(name.begin(), name.end(), image.begin() + 0x20);
    for (size_t i = 0x40; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}

const kalvo::GameRegistration& game() {
    static const kalvo::GameRegistration* registered = [] {
        kalvo::set_data_folder(fuzz::scratch_folder() / "data");
        kalvo::GameRegistration g;
        g.rom_hash = kalvo::rom_image_hash(accepted_image());
        g.internal_name = "FUZZROM";
        g.display_name = "Fuzz";
        g.game_id = kGameId;
        g.entry_address = 0xFFFFFFFF80000400ull;
        kalvo::register_game(g);
        return kalvo::find_game(kGameId);
    }();
    return *registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kalvo::GameRegistration& g = game();
    const std::filesystem::path stored = kalvo::stored_rom_path(kGameId);
    std::error_code ec;
    std::filesystem::create_directories(stored.parent_path(), ec);
    std::filesystem::remove(stored, ec);

    const std::filesystem::path input = fuzz::scratch_folder() / "input.z64";
    fuzz::put_file(input, data, size);
    fuzz::QuietStderr quiet;
    if (kalvo::import_rom(input, kGameId) == kalvo::RomImportResult::success) {
        // Only the accepted image imports, and what it stored checks out.
        if (!kalvo::check_stored_rom(g) || !kalvo::load_stored_rom(kGameId)) __builtin_trap();
    }

    // The same bytes found as the stored copy: kept only when they are the image.
    fuzz::put_file(stored, data, size);
    const std::vector<uint8_t> bytes(data, data + size);
    const bool kept = kalvo::check_stored_rom(g);
    if (kept != (bytes == accepted_image())) __builtin_trap();
    if (kept != std::filesystem::exists(stored, ec)) __builtin_trap();
    return 0;
}
