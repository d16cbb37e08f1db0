/*
 * Imports, stores, checks and loads ROM images, identifying each by the XXH3 hash of its
 * big-endian bytes. An import normalises the user's file and writes it to the data folder only
 * when the hash matches the registered game. A scan later hashes the stored copies and records the
 * ids that pass, and loading hashes the file once more before handing the bytes to the PI code. A
 * stored copy that fails a check is deleted.
 */
#include "kalvo/rom.h"

#include <xxhash.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "kalvo/game.h"
#include "kalvo/pi.h"
#include "kalvo/safe_file.h"

namespace kalvo {

namespace fs = std::filesystem;

namespace {

// Guards g_valid_ids. Ids are only ever added, by scan_stored_roms, so membership tells that some
// scan found the copy good, not that the file is still there.
std::mutex g_valid_mutex;
std::unordered_set<std::string> g_valid_ids;

enum class ByteOrder { big_endian, words_reversed, halves_swapped, unknown };

// Needs at least four bytes, which import_rom guarantees by rejecting empty files and padding the
// rest. The three patterns are the same bytes 80 37 12 40 in different orders.
ByteOrder detect_order(const std::vector<uint8_t>& image) {
    const uint8_t* b = image.data();
    auto starts = [b](uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
        return b[0] == b0 && b[1] == b1 && b[2] == b2 && b[3] == b3;
    };
    if (starts(0x80, 0x37, 0x12, 0x40)) return ByteOrder::big_endian;
    if (starts(0x40, 0x12, 0x37, 0x80)) return ByteOrder::words_reversed;
    if (starts(0x37, 0x80, 0x40, 0x12)) return ByteOrder::halves_swapped;
    return ByteOrder::unknown;
}

// The image's length is a multiple of 4 here.
void to_big_endian(std::vector<uint8_t>& image, ByteOrder order) {
    if (order == ByteOrder::words_reversed) {
        // The outer and inner pairs trade places: 40 12 37 80 becomes 80 12 37 40, then 80 37 12
        // 40.
        for (size_t i = 0; i < image.size(); i += 4) {
            std::swap(image[i], image[i + 3]);
            std::swap(image[i + 1], image[i + 2]);
        }
    } else if (order == ByteOrder::halves_swapped) {
        for (size_t i = 0; i < image.size(); i += 2) std::swap(image[i], image[i + 1]);
    }
}

// Used only to choose the error after a hash mismatch. A game registered without a name matches
// every image, so its mismatches are reported as a wrong version.
bool header_name_matches(const std::vector<uint8_t>& image, const std::string& name) {
    constexpr size_t name_offset = 0x20;
    if (name.empty()) return true;
    // An image too short to hold the name is another game's.
    if (image.size() < name_offset + name.size()) return false;
    return std::equal(name.begin(), name.end(), image.begin() + name_offset,
                      [](char c, uint8_t b) { return static_cast<uint8_t>(c) == b; });
}

// Deletes a stored copy that failed its check; a missing file is no error. A copy
// that cannot be deleted (a read-only data folder, a folder in its place) is
// reported and counts as absent all the same: the caller never trusts it.
void delete_stored_copy(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) {
        std::fprintf(stderr, "Could not remove the stored ROM copy %s that failed its check: %s\n", path.c_str(),
                     ec.message().c_str());
    }
}

bool write_stored_copy(const fs::path& path, const std::vector<uint8_t>& image, uint64_t rom_hash) {
    std::error_code ec;
    // The error code is not examined: if the folder is still missing, creating the temporary file
    // inside it fails and the write returns false.
    fs::create_directories(path.parent_path(), ec);
    // Only a copy that checks out is worth keeping as the backup.
    const FileCheck check{max_rom_file_bytes, [rom_hash](std::string_view content) {
                              return !content.empty() && XXH3_64bits(content.data(), content.size()) == rom_hash;
                          }};
    return write_file_safely(
        path, std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), check);
}

}  // namespace

const char* rom_import_result_text(RomImportResult result) {
    switch (result) {
        case RomImportResult::success: return "ROM imported";
        case RomImportResult::file_unreadable: return "The ROM file could not be read";
        case RomImportResult::not_a_rom: return "The file is not a ROM image";
        case RomImportResult::wrong_game: return "The ROM belongs to another game";
        case RomImportResult::wrong_version: return "The ROM is another version or a modified image of the game";
        case RomImportResult::unknown_game: return "The game is not registered";
        case RomImportResult::store_failed: return "The ROM could not be stored in the data folder";
    }
    return "Unknown ROM import result";
}

fs::path stored_rom_path(const std::string& game_id) { return get_data_folder() / (game_id + ".z64"); }

uint64_t rom_image_hash(const std::vector<uint8_t>& image) { return XXH3_64bits(image.data(), image.size()); }

// Returns an empty vector for every failure, so callers cannot tell an empty file from an
// unreadable one and treat both as absent. The size limit is applied before the buffer is
// allocated.
std::vector<uint8_t> read_whole_file(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    uintmax_t size = fs::file_size(path, ec);
    if (ec || size > max_rom_file_bytes) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that shrank after its size was taken gives fewer bytes than expected; the partial
    // image is dropped.
    if (static_cast<uintmax_t>(in.gcount()) != size) return {};
    return bytes;
}

RomImportResult import_rom(const fs::path& path, const std::string& game_id) {
    const GameRegistration* game = find_game(game_id);
    if (!game) return RomImportResult::unknown_game;

    std::vector<uint8_t> image = read_whole_file(path);
    if (image.empty()) return RomImportResult::file_unreadable;
    // Rounds the length up to a multiple of 4 with zero bytes, for example 5 to 8, because the
    // byte swaps work on whole groups. The hash below covers this padding too.
    image.resize((image.size() + 3) & ~size_t{3}, 0);

    ByteOrder order = detect_order(image);
    if (order == ByteOrder::unknown) return RomImportResult::not_a_rom;
    to_big_endian(image, order);

    // The hash must be taken after the reordering, so that one registered value accepts all three
    // byte orders. Success stores the file but does not mark the id as valid; that takes a scan.
    if (rom_image_hash(image) == game->rom_hash) {
        return write_stored_copy(stored_rom_path(game_id), image, game->rom_hash) ? RomImportResult::success
                                                                  : RomImportResult::store_failed;
    }
    return header_name_matches(image, game->internal_name) ? RomImportResult::wrong_version
                                                           : RomImportResult::wrong_game;
}

bool check_stored_rom(const GameRegistration& game) {
    const fs::path path = stored_rom_path(game.game_id);
    std::vector<uint8_t> image = read_whole_file(path);
    if (!image.empty() && rom_image_hash(image) == game.rom_hash) return true;
    delete_stored_copy(path);
    return false;
}

void scan_stored_roms() {
    for (const GameRegistration* game : registered_games()) {
        if (check_stored_rom(*game)) {
            // Locked only for the insertion, so has_valid_stored_rom is not blocked while a whole
            // image is being read and hashed.
            std::lock_guard lock(g_valid_mutex);
            g_valid_ids.insert(game->game_id);
        }
    }
}

bool has_valid_stored_rom(const std::string& game_id) {
    std::lock_guard lock(g_valid_mutex);
    return g_valid_ids.count(game_id) != 0;
}

bool load_stored_rom(const std::string& game_id) {
    const GameRegistration* game = find_game(game_id);
    if (!game) return false;
    const fs::path path = stored_rom_path(game_id);
    std::vector<uint8_t> image = read_whole_file(path);
    // Hashed again rather than relying on the earlier scan, since the file may have changed since.
    // The current ROM image is replaced only after this passes.
    if (image.empty() || rom_image_hash(image) != game->rom_hash) {
        delete_stored_copy(path);
        return false;
    }
    set_rom_bytes(std::move(image));
    return true;
}

}  // namespace kalvo
