// The controller pak as the game's code sees it: the layout of the pak's file
// system (ID blocks, inode pages, directory entries) and of the records in
// console memory that the file system, its open-time check and the game's save
// note share, with the file system's result codes and the game's status codes.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game::pak {

// ---- geometry --------------------------------------------------------------------
inline constexpr uint32_t block_bytes = 32;
inline constexpr uint32_t page_blocks = 8;
inline constexpr uint32_t page_bytes = 256;
inline constexpr uint32_t bank_pages = 128;
// Writing this block with 32 copies of a bank number selects that bank.
inline constexpr uint32_t bank_select_block = 0x400;
inline constexpr uint32_t probe_block = 0;
inline constexpr uint32_t id_block = 1;
inline constexpr uint32_t label_block = 7;
// The ID block and its three backups, in the order they are tried and written.
inline constexpr uint32_t id_copies[] = {1, 3, 4, 6};
inline constexpr uint32_t max_banks = 62;
// The banks the device behind the host's block hooks holds: its image is one bank
// (32 KiB). An ID claiming more would lay the mirror pages over the directory.
inline constexpr uint32_t device_banks = 1;
inline constexpr uint32_t directory_notes = 16;
inline constexpr uint32_t directory_blocks_per_bank = 8;

// ---- inode links: bank in the high byte, page in the low byte ------------------
inline constexpr uint16_t link_end = 1;
inline constexpr uint16_t link_free = 3;
inline constexpr uint8_t no_bank = 255;

// ---- pak_id_block ----------------------------------------------------------------
namespace id {
inline constexpr uint32_t marker = 0x00;
inline constexpr uint32_t random = 0x04;
inline constexpr uint32_t serial = 0x08;  // 16 bytes
inline constexpr uint32_t device = 0x18;  // u16, bit 0: usable pak
inline constexpr uint32_t banks = 0x1A;   // u8
inline constexpr uint32_t version = 0x1B; // u8
inline constexpr uint32_t sum = 0x1C;     // u16
inline constexpr uint32_t inverted_sum = 0x1E;
inline constexpr uint32_t summed_halves = 14;
inline constexpr uint32_t rebuilt_marker = 0xFFFFFFFF;
}  // namespace id

// ---- pak_dir_entry ---------------------------------------------------------------
namespace dir {
inline constexpr uint32_t game_code = 0x00;     // u32
inline constexpr uint32_t company_code = 0x04;  // u16
inline constexpr uint32_t start = 0x06;         // u16 link
inline constexpr uint32_t status = 0x08;        // u8, bit 1: written
inline constexpr uint32_t reserved = 0x09;      // u8
inline constexpr uint32_t data_sum = 0x0A;      // u16
inline constexpr uint32_t extension = 0x0C;     // 4 bytes
inline constexpr uint32_t name = 0x10;          // 16 bytes
inline constexpr uint8_t written = 0x02;
inline constexpr uint32_t extension_bytes = 4;
inline constexpr uint32_t name_bytes = 16;
}  // namespace dir

// ---- pak_note_state (filled by pfs_file_state) -------------------------------------
namespace note_state {
inline constexpr uint32_t size = 0x00;          // u32 bytes
inline constexpr uint32_t game_code = 0x04;     // u32
inline constexpr uint32_t company_code = 0x08;  // u16
inline constexpr uint32_t extension = 0x0A;     // 4 bytes
inline constexpr uint32_t name = 0x0E;          // 16 bytes
inline constexpr uint32_t bytes = 32;
}  // namespace note_state

// ---- pfs_record --------------------------------------------------------------------
namespace rec {
inline constexpr uint32_t status = 0x00;  // bit 0 opened, bit 1 the last check dropped entries
inline constexpr uint32_t queue = 0x04;
inline constexpr uint32_t channel = 0x08;
inline constexpr uint32_t id = 0x0C;     // 32 bytes
inline constexpr uint32_t label = 0x2C;  // 32 bytes
inline constexpr uint32_t version = 0x4C;
inline constexpr uint32_t dir_size = 0x50;
inline constexpr uint32_t inode_block = 0x54;
inline constexpr uint32_t mirror_block = 0x58;
inline constexpr uint32_t dir_block = 0x5C;
inline constexpr uint32_t first_data_page = 0x60;
inline constexpr uint32_t banks = 0x64;  // u8
inline constexpr uint32_t bank = 0x65;   // u8, the selected bank
inline constexpr uint32_t bytes = 104;
inline constexpr uint32_t opened = 0x1;
inline constexpr uint32_t dropped = 0x2;
}  // namespace rec

// ---- file-system results -----------------------------------------------------------
inline constexpr int32_t ok = 0;
inline constexpr int32_t no_pak = 1;
inline constexpr int32_t new_pak = 2;
inline constexpr int32_t inconsistent = 3;
inline constexpr int32_t bad_check_byte = 4;  // the save note's own: a chunk that does not check
inline constexpr int32_t invalid = 5;
inline constexpr int32_t not_written = 6;
inline constexpr int32_t no_space = 7;
inline constexpr int32_t directory_full = 8;
inline constexpr int32_t exists = 9;
inline constexpr int32_t no_id = 10;
inline constexpr int32_t not_a_pak = 11;

// ---- the game's note ------------------------------------------------------------------
// The product's two identifiers in the directory: the game's notes are the ones
// carrying both. Written by the note writer, compared by the note check.
inline constexpr uint16_t company_code = 0x4648;
inline constexpr uint32_t game_code = 0x4E464845;
// Extension letters are codes 26 + k, k = 0 to 15.
inline constexpr uint8_t letter_base = 26;
inline constexpr uint32_t letters = 16;

// pak_state (728 bytes) and its fields.
namespace state {
inline constexpr uint32_t base = 0x80103758;
inline constexpr uint32_t current = 0x80103758;     // s32
inline constexpr uint32_t scan = 0x8010375C;        // s32: -1 scanning, -2 budget spent
inline constexpr uint32_t wait = 0x80103760;        // s32
inline constexpr uint32_t budget = 0x80103764;      // s32
inline constexpr uint32_t free_pages = 0x80103768;  // s32
inline constexpr uint32_t status = 0x8010376C;      // 4 x s8
inline constexpr uint32_t name = 0x80103770;        // 16 bytes
inline constexpr uint32_t extension = 0x80103781;   // 4 bytes
inline constexpr uint32_t record = 0x80103788;      // pfs_record
inline constexpr uint32_t notes = 0x801037F0;       // 16 x pak_note_state
inline constexpr uint32_t slots = 0x801039F0;       // 16 x s32
inline constexpr uint32_t bytes = 728;
}  // namespace state
// The controller-pak screen's controller word.
inline constexpr uint32_t screen_controller = 0x80103DC8;

// Game status codes.
inline constexpr int8_t status_ok = 0;
inline constexpr int8_t status_no_pak = -3;
inline constexpr int8_t status_bad_id = -4;
inline constexpr int8_t status_refused = -6;
inline constexpr int8_t status_invalid = -7;
inline constexpr int8_t status_found = -8;
inline constexpr int8_t status_not_ours = -11;

// The game's data: pak character codes (code c is the byte at table - 15 + c), and
// the listing's and label's format texts.
inline constexpr uint32_t char_table = 0x800BDB40;
inline constexpr uint32_t first_char_code = 15;
inline constexpr uint32_t encoded_chars = 49;   // codes 15 to 63
inline constexpr uint32_t last_decoded_code = 65;
inline constexpr uint8_t unknown_char_code = 64;
inline constexpr uint32_t text_bad_name = 0x800BC048;
inline constexpr uint32_t text_no_name = 0x800BC058;
inline constexpr uint32_t text_no_extension = 0x800BC060;
inline constexpr uint32_t text_label = 0x800BC064;

// pak_note_entry, one per list position.
namespace entry {
inline constexpr uint32_t size = 0x00;
inline constexpr uint32_t name = 0x04;
inline constexpr uint32_t extension = 0x16;
inline constexpr uint32_t bytes = 28;
}  // namespace entry
inline constexpr uint32_t list_bytes = 448;

// Save chunks: up to 1023 data bytes and one check byte, 1024 bytes apart.
inline constexpr uint32_t chunk_data = 1023;
inline constexpr uint32_t chunk_bytes = 1024;
inline constexpr uint32_t attempts = 4;

// ---- block access and links, shared by the file system, its check and the note ----
// (pak_file_system.cpp). Every block goes through the host's hooks with the
// record's queue and port; a hook's non-zero result is the operation's code.
int32_t read_block(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint32_t block, uint32_t buffer);
int32_t write_block(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint32_t block, uint32_t buffer,
                    uint32_t force = 0);
// Makes `bank` the record's selected bank and selects it on the pak.
int32_t select_bank(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint8_t bank);
// The ID area, the inode pages and the directory lie in bank 0.
int32_t select_bank0(uint8_t* rdram, kalvo_context* ctx, uint32_t record);
// The first data entry of a bank's inode page: the first data page in bank 0, 1 elsewhere.
uint32_t first_entry(uint8_t* rdram, uint32_t record, uint32_t bank);
// A link to a data page: at or above the first data page (as a 16-bit value), in a
// bank of the pak, to a page from 1 to 127.
bool valid_data_link(uint8_t* rdram, uint32_t record, uint16_t link);
inline uint16_t link_at(uint8_t* rdram, uint32_t page, uint32_t entry) { return kalvo::read_u16(rdram, page + 2 * entry); }
inline void set_link(uint8_t* rdram, uint32_t page, uint32_t entry, uint16_t link) {
    kalvo::write_u16(rdram, page + 2 * entry, link);
}
inline uint16_t make_link(uint32_t bank, uint32_t page) { return static_cast<uint16_t>(((bank & 0xFF) << 8) | (page & 0xFF)); }
void copy_bytes(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t n);
bool same_bytes(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t n);

}  // namespace game::pak
