// The file-system check that ends every opening of a pak: directory entries with
// broken codes or page chains are dropped, then every bank's inode page is
// rebuilt from the chains that survive, so pages no note reaches are free again.
// A note survives when each page of its chain has exactly one link pointing at
// it (its first page none) and the chain ends on the end marker.
#include "front_end/front_end.h"
#include "front_end/pak.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using namespace pak;

constexpr uint32_t locals = 0x18;

// pfs_link_map: the inode page last loaded by pfs_count_links and its bank, and
// one byte per group of 4 pages of a bank whose bit b is set when bank b's inode
// page links into that group from another bank.
namespace link_map {
constexpr uint32_t page = 0x000;
constexpr uint32_t bank = 0x100;  // u8, no_bank: none loaded
constexpr uint32_t map = 0x104;
constexpr uint32_t bytes = 0x204;
}  // namespace link_map

uint32_t map_byte(uint16_t link) { return ((link >> 8) & 7) * 32 + ((link & 0xFF) >> 2); }

int32_t code_of(uint32_t v0) { return static_cast<int32_t>(v0); }
uint32_t bank_count(uint8_t* rdram, uint32_t r) { return read_u8(rdram, r + rec::banks); }
uint32_t dir_block(uint8_t* rdram, uint32_t r, uint32_t note) { return read_u32(rdram, r + rec::dir_block) + note; }
// An inode page whose copies both fail their sums is used as it reads: the check
// rewrites it.
int32_t read_inode(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t page, uint32_t bank) {
    const int32_t code = code_of(call(pfs_rw_inode, rdram, ctx, {r, page, 0, bank}));
    return code == inconsistent ? ok : code;
}

// Clears the codes, start, status and data sum of directory entry n (its name,
// extension and reserved byte stay) and writes it back.
int32_t drop_entry(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t entry, uint32_t n) {
    write_u32(rdram, entry + dir::game_code, 0);
    write_u16(rdram, entry + dir::company_code, 0);
    write_u16(rdram, entry + dir::start, 0);
    write_u8(rdram, entry + dir::status, 0);
    write_u16(rdram, entry + dir::data_sum, 0);
    const int32_t code = select_bank0(rdram, ctx, r);
    return code != ok ? code : write_block(rdram, ctx, r, dir_block(rdram, r, n), entry);
}

// Pass 1 for one entry with both codes set: walks its chain on a freshly loaded
// page, comparing each page's incoming links with what a chain allows. Sets
// `keep` false when the entry must be dropped.
int32_t walk_chain(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t entry, uint32_t page, uint32_t map,
                   bool& keep) {
    uint16_t link = read_u16(rdram, entry + dir::start);
    int32_t expected = 0, loaded = -1;
    // A chain cannot hold more pages than the pak; the counts stop any loop sooner.
    const uint32_t most = bank_pages * bank_count(rdram, r);
    keep = true;
    for (uint32_t steps = 0; valid_data_link(rdram, r, link); ++steps) {
        const int32_t bank = link >> 8;
        if (bank != loaded) {
            const int32_t code = read_inode(rdram, ctx, r, page, static_cast<uint32_t>(bank));
            if (code != ok) return code;
            loaded = bank;
        }
        const int32_t count = code_of(call(pfs_count_links, rdram, ctx, {r, static_cast<uint32_t>(link) << 16, map}));
        if (count < 0) return -count;
        if (count != expected || steps >= most) {
            keep = false;
            return ok;
        }
        expected = 1;
        link = link_at(rdram, page, link & 0xFF);
    }
    keep = link == link_end;
    return ok;
}

// The check's work records, at `w`.
namespace cw {
constexpr uint32_t map = 0x000;
constexpr uint32_t next = link_map::bytes + 4;  // 16 x u16
constexpr uint32_t read = next + 2 * directory_notes;
constexpr uint32_t built = read + page_bytes;
constexpr uint32_t entry = built + page_bytes;
constexpr uint32_t bytes = entry + block_bytes;
}  // namespace cw

int32_t check_file_system(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t w) {
    int32_t code = code_of(call(pfs_check_id, rdram, ctx, {r}));
    if (code == new_pak) code = code_of(call(pfs_reload_id, rdram, ctx, {r}));
    if (code == ok) code = code_of(call(pfs_build_link_map, rdram, ctx, {r, w + cw::map}));
    if (code != ok) return code;
    const uint32_t entry = w + cw::entry, read = w + cw::read, built = w + cw::built;
    const uint32_t banks = bank_count(rdram, r);
    const uint16_t first_data = static_cast<uint16_t>(read_u32(rdram, r + rec::first_data_page));

    uint32_t dropped = 0;
    for (uint32_t n = 0; n < directory_notes; ++n) {
        code = read_block(rdram, ctx, r, dir_block(rdram, r, n), entry);
        if (code != ok) return code;
        const bool has_game = read_u32(rdram, entry + dir::game_code) != 0;
        const bool has_company = read_u16(rdram, entry + dir::company_code) != 0;
        if (!has_game && !has_company) continue;
        bool keep = false;
        if (has_game && has_company) {
            code = walk_chain(rdram, ctx, r, entry, read, w + cw::map, keep);
            if (code != ok) return code;
        }
        if (keep) continue;
        code = drop_entry(rdram, ctx, r, entry, n);
        if (code != ok) return code;
        ++dropped;
    }

    for (uint32_t n = 0; n < directory_notes; ++n) {
        code = read_block(rdram, ctx, r, dir_block(rdram, r, n), entry);
        if (code != ok) return code;
        const uint16_t start = read_u16(rdram, entry + dir::start);
        const bool live = read_u32(rdram, entry + dir::game_code) != 0 &&
                          read_u16(rdram, entry + dir::company_code) != 0 && start >= first_data;
        write_u16(rdram, w + cw::next + 2 * n, live ? start : 0);
    }

    for (uint32_t b = 0; b < banks; ++b) {
        code = read_inode(rdram, ctx, r, read, b);
        if (code != ok) return code;
        const uint32_t k = first_entry(rdram, r, b);
        for (uint32_t i = 0; i < bank_pages; ++i)
            set_link(rdram, built, i, i < k ? link_at(rdram, read, i) : link_free);
        for (uint32_t n = 0; n < directory_notes; ++n) {
            const uint32_t next = w + cw::next + 2 * n;
            uint16_t link = read_u16(rdram, next);
            // The surviving chains were walked in pass 1; the bound only keeps a page
            // that changed since from looping.
            for (uint32_t steps = 0; (link >> 8) == b && link >= first_data && (link & 0xFF) < bank_pages &&
                                     steps < bank_pages;
                 ++steps) {
                const uint32_t at = link & 0xFF;
                link = link_at(rdram, read, at);
                set_link(rdram, built, at, link);
            }
            write_u16(rdram, next, link);
        }
        code = code_of(call(pfs_rw_inode, rdram, ctx, {r, built, 1, b}));
        if (code != ok) return code;
    }

    const uint32_t status = read_u32(rdram, r + rec::status);
    write_u32(rdram, r + rec::status, dropped > 0 ? status | rec::dropped : status & ~rec::dropped);
    return ok;
}

}  // namespace

// pfs_check_file_system 0x004104C0  a0=pfs_record -> v0=code (0 success)
void pfs_check_file_system(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    constexpr uint32_t frame = locals + cw::bytes;
    const uint32_t w = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = check_file_system(rdram, ctx, r, w);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_build_link_map 0x004108FC  a0=record a1=pfs_link_map -> v0=code. Notes which
// groups of pages each bank's inode page links into from another bank.
void pfs_build_link_map(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), m = arg(ctx, 1);
    for (uint32_t i = 0; i < page_bytes; ++i) write_u8(rdram, m + link_map::map + i, 0);
    write_u8(rdram, m + link_map::bank, no_bank);
    const uint32_t first_data = read_u32(rdram, r + rec::first_data_page);
    int32_t code = ok;
    for (uint32_t b = 0; b < bank_count(rdram, r) && code == ok; ++b) {
        const uint32_t page = m + link_map::page;
        code = read_inode(rdram, ctx, r, page, b);
        if (code != ok) break;
        for (uint32_t i = first_entry(rdram, r, b); i < bank_pages; ++i) {
            const uint16_t link = link_at(rdram, page, i);
            if (link < first_data || (link >> 8) == b || (link & 0xFF) >= bank_pages) continue;
            const uint32_t at = m + link_map::map + map_byte(link);
            write_u8(rdram, at, static_cast<uint8_t>(read_u8(rdram, at) | (1u << (b & 7))));
        }
    }
    kalvo::set_result_s32(ctx, code);
}

// pfs_count_links 0x00410A48  a0=record a1=link in the upper half a2=pfs_link_map
// -> v0=the links pointing at it (0, 1, or 2 for two or more), or the negated code
// of a failed inode read: the hooks' codes 1 and 2 would otherwise read as counts.
void pfs_count_links(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), m = arg(ctx, 2);
    const uint16_t link = static_cast<uint16_t>(arg(ctx, 1) >> 16);
    const uint32_t own = link >> 8;
    // Pages of 128 and above are never recorded in the map (no valid link goes there).
    const uint8_t others = (link & 0xFF) < bank_pages ? read_u8(rdram, m + link_map::map + map_byte(link)) : 0;
    int32_t count = 0;
    for (uint32_t b = 0; b < bank_count(rdram, r); ++b) {
        if (b != own && ((others >> (b & 7)) & 1) == 0) continue;
        const uint32_t page = m + link_map::page;
        if (read_u8(rdram, m + link_map::bank) != b) {
            const int32_t code = read_inode(rdram, ctx, r, page, b);
            if (code != ok) {
                write_u8(rdram, m + link_map::bank, no_bank);
                kalvo::set_result_s32(ctx, -code);
                return;
            }
            write_u8(rdram, m + link_map::bank, static_cast<uint8_t>(b));
        }
        for (uint32_t i = first_entry(rdram, r, b); i < bank_pages; ++i) {
            if (link_at(rdram, page, i) != link) continue;
            if (++count == 2) {
                kalvo::set_result_s32(ctx, 2);
                return;
            }
        }
    }
    kalvo::set_result_s32(ctx, count);
}

}  // namespace game
