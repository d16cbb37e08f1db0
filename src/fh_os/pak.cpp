/*
 * Serves the game's controller pak calls from a 32 KiB image held in memory and mirrored to a
 * file. The three hooks at the end pass channel 0 to the one shared pak object and answer "absent"
 * for other channels. Each access takes the object's mutex and goes through the one-time load, so
 * even a status query can create the file. Reads then touch only the image, while a write changes
 * one block and saves the whole image before it returns.
 */
#include "fh_os/pak.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "events/debug_events.h"
#include "fh_os/fh_os.h"
#include "kalvo/game.h"
#include "kalvo/safe_file.h"

namespace fh {

namespace fs = std::filesystem;

namespace {

constexpr const char* pak_file_name = "controllerpak.mpk";

// The card's identity block, kept at four places: its checksum pair 0x6625 and
// 0x99CD sums to 0xFFF2 as the file system expects.
constexpr uint8_t identity_block[pak_block_bytes] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0x05, 0x1A, 0x5F, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0x66, 0x25, 0x99, 0xCD,
};
// Byte offsets into the image, which fall on blocks 1, 3, 4 and 6.
constexpr uint32_t identity_copies[] = {0x020, 0x060, 0x080, 0x0C0};
// The inode table and its copy: pages 5 to 127 free (0x03 each); byte 1 is the
// low byte of the sum of the free markers (123 × 3).
constexpr uint32_t inode_tables[] = {0x100, 0x200};
constexpr uint32_t first_data_page = 5;
constexpr uint32_t inode_pages = 128;
constexpr uint8_t free_page = 0x03;
// 123 × 3 is 369, or 0x171, of which the low byte is kept. It must change along with
// first_data_page or free_page.
constexpr uint8_t inode_checksum = 0x71;

std::string name_of(const fs::path& path) { return path.filename().string(); }

// A whole image is exactly the card's size; a longer file is read up to it.
const kalvo::FileCheck& pak_file_check() {
    static const kalvo::FileCheck check{pak_image_bytes, [](std::string_view content) {
                                            return content.size() == pak_image_bytes;
                                        }};
    return check;
}

}  // namespace

std::vector<uint8_t> blank_pak_image() {
    std::vector<uint8_t> image(pak_image_bytes, 0);
    image[0] = 0x81;
    for (uint8_t i = 1; i < pak_block_bytes; ++i) image[i] = i;
    for (uint32_t at : identity_copies) std::copy(std::begin(identity_block), std::end(identity_block), &image[at]);
    for (uint32_t table : inode_tables) {
        image[table + 1] = inode_checksum;
        // An entry is two bytes with the marker in the second: in the first table page 5 is marked
        // at 0x10B and page 127 at 0x1FF, just below the second table.
        for (uint32_t page = first_data_page; page < inode_pages; ++page) image[table + 2 * page + 1] = free_page;
    }
    return image;
}

ControllerPak::ControllerPak(fs::path file, bool present) : m_file(std::move(file)), m_present(present) {}

// The caller must hold m_mutex. The outcome is settled once: an empty m_image afterwards means "no
// pak" for the rest of the run, and a filled one has the full card size, which the block indexing
// relies on.
bool ControllerPak::ensure_loaded_locked() {
    if (m_loaded) return !m_image.empty();
    // Set before the work, so a failed load is not tried again and its message is printed once.
    m_loaded = true;
    const kalvo::SafeRead read = kalvo::read_file_with_fallback(m_file, pak_file_check());
    const fs::path backup = kalvo::safe_write_backup_path(m_file);
    if (read.whole && (read.source == kalvo::ReadSource::main || !read.main_exists)) {
        // The file, or the backup alone, as a write that stopped between its steps leaves it.
        m_image.assign(read.content.begin(), read.content.end());
        return true;
    }
    std::error_code ec;
    if (!read.main_exists) {
        // symlink_status does not follow links, so even a dangling link at the backup path counts
        // as present and prevents a blank card from being formatted over a lost one.
        if (fs::exists(fs::symlink_status(backup, ec))) {
            std::fprintf(stderr, "[fh] controller pak: %s is missing and %s cannot be used; the game sees no pak\n",
                         m_file.c_str(), name_of(backup).c_str());
            return false;
        }
        m_image = blank_pak_image();
        std::fprintf(stderr, "[fh] controller pak: formatted a blank card in %s\n", m_file.c_str());
        // The result does not depend on this write: if it fails, the blank card still works from
        // memory.
        write_file_locked();
        return true;
    }

    // Never formatted over: the notes on it may still be recovered by hand.
    fs::path bad = m_file;
    bad += ".bad";
    // An older ".bad" copy is replaced. With the error code overload a failed copy does not throw;
    // it only changes the message below.
    const bool copied = fs::copy_file(m_file, bad, fs::copy_options::overwrite_existing, ec);
    const std::string kept = copied ? "kept, with a copy in " + name_of(bad) : "kept (no copy: " + ec.message() + ")";
    const bool from_backup = read.whole;
    std::fprintf(stderr, "[fh] controller pak: %s cannot be read or is shorter than %u bytes; %s; %s\n", m_file.c_str(),
                 pak_image_bytes, kept.c_str(),
                 from_backup ? ("using " + name_of(backup)).c_str() : "the game sees no pak");
    // Only the image is filled here; the damaged main file stays as it is until the game's next
    // block write replaces it.
    if (from_backup) m_image.assign(read.content.begin(), read.content.end());
    return from_backup;
}

// The caller must hold m_mutex, because the view points straight into m_image without a copy.
void ControllerPak::write_file_locked() {
    const std::string_view content(reinterpret_cast<const char*>(m_image.data()), m_image.size());
    if (!kalvo::write_file_safely(m_file, content, pak_file_check())) {
        std::fprintf(stderr, "[fh] controller pak: could not write %s; the next write tries again\n", m_file.c_str());
    }
}

int32_t ControllerPak::read_block(uint8_t* rdram, uint32_t block, uint32_t buffer) {
    std::lock_guard lock(m_mutex);
    if (!m_present || !ensure_loaded_locked()) return pak_absent;
    for (uint32_t i = 0; i < pak_block_bytes; ++i) {
        // The range test guards the index: block 1023 ends at byte 32767, the last of the image,
        // and block 1024 already reads as zeros.
        const uint8_t byte = block < pak_blocks ? m_image[block * pak_block_bytes + i] : 0;
        kalvo::write_u8(rdram, buffer + i, byte);
    }
    return pak_ok;
}

int32_t ControllerPak::write_block(uint8_t* rdram, uint32_t block, uint32_t buffer) {
    std::lock_guard lock(m_mutex);
    if (!m_present || !ensure_loaded_locked()) return pak_absent;
    vornic::note_ring_event("pak write block", block, 0, 0);
    if (block >= pak_blocks) return pak_ok;
    for (uint32_t i = 0; i < pak_block_bytes; ++i) m_image[block * pak_block_bytes + i] = kalvo::read_u8(rdram, buffer + i);
    // Every block written saves all 32 KiB, so a 256-byte page sent as eight blocks causes eight
    // file writes.
    write_file_locked();
    return pak_ok;
}

int32_t ControllerPak::status() {
    std::lock_guard lock(m_mutex);
    return m_present && ensure_loaded_locked() ? pak_ok : pak_absent;
}

ControllerPak& controller_pak() {
    // Only the variable's existence counts, so FH_NOPAK=0 removes the pak too.
    static ControllerPak* pak = new ControllerPak(kalvo::get_data_folder() / pak_file_name, std::getenv("FH_NOPAK") == nullptr);
    return *pak;
}

void __osContRamRead_fh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t channel = kalvo::read_arg1(ctx);
    // Only the low 16 bits select the block, so 0x10000 means block 0.
    const uint32_t block = kalvo::read_arg2(ctx) & 0xFFFF;
    const uint32_t buffer = kalvo::read_arg3(ctx);
    kalvo::set_result_s32(ctx, channel != 0 ? pak_absent : controller_pak().read_block(rdram, block, buffer));
}

void __osContRamWrite_fh(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t channel = kalvo::read_arg1(ctx);
    const uint32_t block = kalvo::read_arg2(ctx) & 0xFFFF;
    const uint32_t buffer = kalvo::read_arg3(ctx);
    kalvo::set_result_s32(ctx, channel != 0 ? pak_absent : controller_pak().write_block(rdram, block, buffer));
}

void __osPfsGetStatus_fh(uint8_t*, kalvo_context* ctx) {
    const uint32_t channel = kalvo::read_arg1(ctx);
    kalvo::set_result_s32(ctx, channel != 0 ? pak_absent : controller_pak().status());
}

}  // namespace fh
