// The controller pak's file system: opening a pak, checking and repairing its
// ID, its inode pages (each stored twice) and its directory of 16 notes, and
// finding, creating, describing, reading, writing and deleting notes. Every
// block goes through the host's pak hooks; nothing here keeps state between
// calls but the pfs_record the caller passes.
#include "fh_os/fh_os.h"
#include "front_end/front_end.h"
#include "front_end/pak.h"
#include "kernel/calls.h"
#include "os/entry_points.h"

namespace game {

namespace {
using kalvo::read_s32;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u16;
using kalvo::write_u32;
using kalvo::write_u8;
using kernel::arg;
using kernel::call;
using kernel::call_stacked;
using namespace pak;

// Locals start above the callee's argument slots, as the game's frames keep them.
constexpr uint32_t locals = 0x18;

int32_t code_of(uint32_t v0) { return static_cast<int32_t>(v0); }
uint32_t field(uint8_t* rdram, uint32_t r, uint32_t offset) { return read_u32(rdram, r + offset); }
uint32_t bank_count(uint8_t* rdram, uint32_t r) { return read_u8(rdram, r + rec::banks); }
bool opened(uint8_t* rdram, uint32_t r) { return (read_u32(rdram, r + rec::status) & rec::opened) != 0; }
// pfs_check_id's answer for the note operations: only "another pak" stops them.
bool another_pak(uint8_t* rdram, kalvo_context* ctx, uint32_t r) {
    return code_of(call(pfs_check_id, rdram, ctx, {r})) == new_pak;
}

// The 8-bit sum an inode page keeps in its byte 1: bytes 2k to 255.
uint8_t inode_sum(uint8_t* rdram, uint32_t page, uint32_t k) {
    uint8_t sum = 0;
    for (uint32_t i = 2 * k; i < page_bytes; ++i) sum = static_cast<uint8_t>(sum + read_u8(rdram, page + i));
    return sum;
}

// Whether an ID can be used as it is: both check sums match and its bank count is
// one the device holds. A count of 0, or more than the device's banks, would lay
// the mirror pages and the directory over other pages, so such an ID takes the
// repair path like one with bad sums.
bool id_usable(uint8_t* rdram, kalvo_context* ctx, uint32_t id_block_address) {
    constexpr uint32_t frame = locals + 8;
    const uint32_t sums = kalvo::open_frame(ctx, frame) + locals;
    call(__osIdCheckSum, rdram, ctx, {id_block_address, sums, sums + 2});
    const bool match = read_u16(rdram, sums) == read_u16(rdram, id_block_address + id::sum) &&
                       read_u16(rdram, sums + 2) == read_u16(rdram, id_block_address + id::inverted_sum);
    kalvo::close_frame(ctx, frame);
    const uint32_t banks = read_u8(rdram, id_block_address + id::banks);
    return match && banks >= 1 && banks <= max_banks && banks <= device_banks;
}

// The rest of an opening once an ID checks out: an ID without the device bit is
// rebuilt into `spare`; the ID is copied into the record with the layout it
// implies, and the label is read.
int32_t adopt_id(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t id_address, uint32_t spare) {
    uint32_t use = id_address;
    if ((read_u16(rdram, id_address + id::device) & 1) == 0) {
        const int32_t code = code_of(call(pfs_rebuild_id, rdram, ctx, {r, id_address, spare}));
        if (code != ok) return code;
        if ((read_u16(rdram, spare + id::device) & 1) == 0) return not_a_pak;
        use = spare;
    }
    copy_bytes(rdram, r + rec::id, use, block_bytes);
    const uint32_t banks = read_u8(rdram, use + id::banks);
    const uint32_t mirror = page_blocks * (1 + banks);
    write_u32(rdram, r + rec::version, read_u8(rdram, use + id::version));
    write_u32(rdram, r + rec::dir_size, directory_notes);
    write_u32(rdram, r + rec::inode_block, page_blocks);
    write_u32(rdram, r + rec::mirror_block, mirror);
    write_u32(rdram, r + rec::dir_block, mirror + page_blocks * banks);
    write_u32(rdram, r + rec::first_data_page, 3 + 2 * banks);
    write_u8(rdram, r + rec::banks, static_cast<uint8_t>(banks));
    return read_block(rdram, ctx, r, label_block, r + rec::label);
}

// pfs_reload_id and pfs_repair_id: the ID again from the pak, from a backup copy,
// or rebuilt.
int32_t reload_id(uint8_t* rdram, kalvo_context* ctx, uint32_t r) {
    int32_t code = select_bank0(rdram, ctx, r);
    if (code != ok) return code;
    constexpr uint32_t frame = locals + 2 * block_bytes;
    const uint32_t work = kalvo::open_frame(ctx, frame) + locals, spare = work + block_bytes;
    uint32_t use = work, other = spare;
    code = read_block(rdram, ctx, r, id_block, work);
    if (code == ok && !id_usable(rdram, ctx, work)) {
        code = code_of(call(pfs_check_id_copies, rdram, ctx, {r, work}));
        if (code == no_id) {
            code = code_of(call(pfs_rebuild_id, rdram, ctx, {r, work, spare}));
            use = spare;
            other = work;
        }
    }
    if (code == ok) code = adopt_id(rdram, ctx, r, use, other);
    kalvo::close_frame(ctx, frame);
    return code;
}

// Moves a note's walk to the page after `link`: loads the link's bank's inode page
// into `page` unless it is `loaded`, and follows the entry, which must be a data
// link again (5 when the note ends there, 3 for anything else).
int32_t next_link(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t page, uint16_t& link, int32_t& loaded) {
    const int32_t bank = link >> 8;
    if (bank != loaded) {
        const int32_t code = code_of(call(pfs_rw_inode, rdram, ctx, {r, page, 0, static_cast<uint32_t>(bank)}));
        if (code != ok) return code;
        loaded = bank;
    }
    link = link_at(rdram, page, link & 0xFF);
    if (valid_data_link(rdram, r, link)) return ok;
    return link == link_end ? invalid : inconsistent;
}

}  // namespace

namespace pak {

int32_t read_block(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint32_t block, uint32_t buffer) {
    return code_of(call(fh::__osContRamRead_fh, rdram, ctx,
                        {field(rdram, record, rec::queue), field(rdram, record, rec::channel), block, buffer}));
}

int32_t write_block(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint32_t block, uint32_t buffer,
                    uint32_t force) {
    return code_of(call_stacked(fh::__osContRamWrite_fh, rdram, ctx,
                                {field(rdram, record, rec::queue), field(rdram, record, rec::channel), block,
                                 buffer, force}));
}

int32_t select_bank(uint8_t* rdram, kalvo_context* ctx, uint32_t record, uint8_t bank) {
    write_u8(rdram, record + rec::bank, bank);
    return code_of(call(__osPfsSelectBank, rdram, ctx, {record}));
}

int32_t select_bank0(uint8_t* rdram, kalvo_context* ctx, uint32_t record) {
    return read_u8(rdram, record + rec::bank) == 0 ? ok : select_bank(rdram, ctx, record, 0);
}

uint32_t first_entry(uint8_t* rdram, uint32_t record, uint32_t bank) {
    return bank == 0 ? read_u32(rdram, record + rec::first_data_page) : 1;
}

bool valid_data_link(uint8_t* rdram, uint32_t record, uint16_t link) {
    const uint32_t page = link & 0xFF;
    return link >= read_u32(rdram, record + rec::first_data_page) && (link >> 8) < bank_count(rdram, record) &&
           page >= 1 && page < bank_pages;
}

void copy_bytes(uint8_t* rdram, uint32_t to, uint32_t from, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) write_u8(rdram, to + i, read_u8(rdram, from + i));
}

bool same_bytes(uint8_t* rdram, uint32_t a, uint32_t b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (read_u8(rdram, a + i) != read_u8(rdram, b + i)) return false;
    return true;
}

}  // namespace pak

namespace {

// ---- bodies of the routines below, with the work records their frames hold ------

int32_t open_pak(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t work, uint32_t spare) {
    int32_t code = read_block(rdram, ctx, r, id_block, work);
    if (code == ok && !id_usable(rdram, ctx, work)) code = code_of(call(pfs_check_id_copies, rdram, ctx, {r, work}));
    if (code == ok) code = adopt_id(rdram, ctx, r, work, spare);
    return code;
}

int32_t check_id(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t buffer) {
    int32_t code = select_bank0(rdram, ctx, r);
    if (code != ok) return code;
    code = read_block(rdram, ctx, r, id_block, buffer);
    if (code == new_pak) code = read_block(rdram, ctx, r, id_block, buffer);
    if (code != ok) return code;
    return same_bytes(rdram, buffer, r + rec::id, block_bytes) ? ok : new_pak;
}

int32_t check_id_copies(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t buffer) {
    int32_t code = select_bank0(rdram, ctx, r);
    if (code != ok) return code;
    for (uint32_t copy : {id_copies[1], id_copies[2], id_copies[3]}) {
        code = read_block(rdram, ctx, r, copy, buffer);
        if (code != ok) return code;
        if (!id_usable(rdram, ctx, buffer)) continue;
        for (uint32_t target : id_copies) {
            if (target == copy) continue;
            code = write_block(rdram, ctx, r, target, buffer, 1);
            if (code != ok) return code;
        }
        return ok;
    }
    return no_id;
}

// The bank probe: each bank's block 0 is marked with its number and read back; a
// bank that does not keep the mark, or whose mark lands in bank 0, is not there.
int32_t probe_banks(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t mark, uint32_t back, uint32_t& found) {
    found = max_banks;
    for (uint32_t j = 0; j < max_banks; ++j) {
        int32_t code = select_bank(rdram, ctx, r, static_cast<uint8_t>(j));
        if (code == ok) code = read_block(rdram, ctx, r, probe_block, mark);
        if (code != ok) return code;
        write_u8(rdram, mark, static_cast<uint8_t>(j | 0x80));
        for (uint32_t i = 1; i < block_bytes; ++i) write_u8(rdram, mark + i, static_cast<uint8_t>(~read_u8(rdram, mark + i)));
        code = write_block(rdram, ctx, r, probe_block, mark);
        if (code == ok) code = read_block(rdram, ctx, r, probe_block, back);
        if (code != ok) return code;
        if (!same_bytes(rdram, mark, back, block_bytes)) {
            found = j;
            return ok;
        }
        if (j == 0) continue;
        code = select_bank(rdram, ctx, r, 0);
        if (code == ok) code = read_block(rdram, ctx, r, probe_block, back);
        if (code != ok) return code;
        if (read_u8(rdram, back) != 0x80) {
            found = j;
            return ok;
        }
    }
    return ok;
}

int32_t rebuild_id(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t old, uint32_t fresh, uint32_t mark,
                   uint32_t back) {
    write_u32(rdram, fresh + id::marker, id::rebuilt_marker);
    write_u32(rdram, fresh + id::random, call(vornic::osGetCount_kalvo, rdram, ctx, {}));
    copy_bytes(rdram, fresh + id::serial, old + id::serial, 16);
    uint32_t banks = 0;
    int32_t code = probe_banks(rdram, ctx, r, mark, back, banks);
    if (code == ok) code = select_bank(rdram, ctx, r, 0);
    if (code != ok) return code;
    write_u8(rdram, fresh + id::banks, static_cast<uint8_t>(banks));
    const uint16_t device = static_cast<uint16_t>((read_u16(rdram, old + id::device) & ~1u) | (banks > 0 ? 1 : 0));
    write_u16(rdram, fresh + id::device, device);
    write_u8(rdram, fresh + id::version, read_u8(rdram, old + id::version));
    write_u16(rdram, fresh + id::sum, 0);
    write_u16(rdram, fresh + id::inverted_sum, 0);
    call(__osIdCheckSum, rdram, ctx, {fresh, fresh + id::sum, fresh + id::inverted_sum});
    for (uint32_t target : id_copies) {
        code = write_block(rdram, ctx, r, target, fresh, 1);
        if (code != ok) return code;
    }
    code = read_block(rdram, ctx, r, id_block, back);
    if (code != ok) return code;
    return same_bytes(rdram, back, fresh, block_bytes) ? ok : no_id;
}

int32_t rw_inode(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t page, bool write, uint32_t bank) {
    int32_t code = select_bank0(rdram, ctx, r);
    if (code != ok) return code;
    const uint32_t k = first_entry(rdram, r, bank);
    const uint32_t inode = field(rdram, r, rec::inode_block) + page_blocks * bank;
    const uint32_t mirror = field(rdram, r, rec::mirror_block) + page_blocks * bank;
    if (write) {
        write_u8(rdram, page + 1, inode_sum(rdram, page, k));
        for (uint32_t j = 0; j < page_blocks; ++j) {
            code = write_block(rdram, ctx, r, inode + j, page + block_bytes * j);
            if (code == ok) code = write_block(rdram, ctx, r, mirror + j, page + block_bytes * j);
            if (code != ok) return code;
        }
        return ok;
    }
    for (uint32_t j = 0; j < page_blocks; ++j) {
        code = read_block(rdram, ctx, r, inode + j, page + block_bytes * j);
        if (code != ok) return code;
    }
    if (inode_sum(rdram, page, k) == read_u8(rdram, page + 1)) return ok;
    for (uint32_t j = 0; j < page_blocks; ++j) {
        code = read_block(rdram, ctx, r, mirror + j, page + block_bytes * j);
        if (code != ok) return code;
    }
    if (inode_sum(rdram, page, k) != read_u8(rdram, page + 1)) return inconsistent;
    for (uint32_t j = 0; j < page_blocks; ++j) {
        code = write_block(rdram, ctx, r, inode + j, page + block_bytes * j);
        if (code != ok) return code;
    }
    return ok;
}

int32_t find_file(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint16_t company, uint32_t game_id, uint32_t name,
                  uint32_t extension, uint32_t note, uint32_t entry) {
    if (another_pak(rdram, ctx, r)) return new_pak;
    for (uint32_t n = 0; n < directory_notes; ++n) {
        const int32_t code = read_block(rdram, ctx, r, field(rdram, r, rec::dir_block) + n, entry);
        if (code != ok) return code;
        if (read_u16(rdram, entry + dir::company_code) != company || read_u32(rdram, entry + dir::game_code) != game_id)
            continue;
        if (name != 0 && !same_bytes(rdram, entry + dir::name, name, dir::name_bytes)) continue;
        if (extension != 0 && !same_bytes(rdram, entry + dir::extension, extension, dir::extension_bytes)) continue;
        write_u32(rdram, note, n);
        return ok;
    }
    write_u32(rdram, note, 0xFFFFFFFF);
    return invalid;
}

int32_t free_blocks(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t bytes, uint32_t page) {
    if (!opened(rdram, r)) return invalid;
    uint32_t count = 0;
    for (uint32_t b = 0; b < bank_count(rdram, r); ++b) {
        const int32_t code = rw_inode(rdram, ctx, r, page, false, b);
        if (code != ok) return code;
        for (uint32_t i = first_entry(rdram, r, b); i < bank_pages; ++i)
            if (link_at(rdram, page, i) == link_free) ++count;
    }
    write_u32(rdram, bytes, count * page_bytes);
    return ok;
}

// pfs_allocate_file's work records, at `w`.
namespace aw {
constexpr uint32_t free_bytes = 0x00, first = 0x04, claimed = 0x08, last = 0x0C;
constexpr uint32_t page = 0x18, saved = page + page_bytes, entry = saved + page_bytes, bytes = entry + block_bytes;
}  // namespace aw

int32_t allocate_file(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint16_t company, uint32_t game_id,
                      uint32_t name, uint32_t extension, uint32_t size, uint32_t note_address, uint32_t w) {
    if (company == 0 || game_id == 0) return invalid;
    uint32_t wanted = static_cast<uint32_t>((static_cast<uint64_t>(size) + page_bytes - 1) / page_bytes);
    if (!opened(rdram, r)) return invalid;
    if (another_pak(rdram, ctx, r)) return new_pak;
    const uint32_t page = w + aw::page, saved = w + aw::saved, entry = w + aw::entry;
    int32_t code = code_of(call_stacked(pfs_find_file, rdram, ctx, {r, company, game_id, name, extension, note_address}));
    if (code == ok) return exists;
    if (code != invalid) return code;
    code = code_of(call(pfs_free_blocks, rdram, ctx, {r, w + aw::free_bytes}));
    if (code != ok) return code;
    if (size > read_u32(rdram, w + aw::free_bytes)) return no_space;
    if (wanted == 0) return invalid;
    code = code_of(call_stacked(pfs_find_file, rdram, ctx, {r, 0, 0, 0, 0, note_address}));
    if (code == invalid) return directory_full;
    if (code != ok) return code;
    const uint32_t note = read_u32(rdram, note_address);

    uint16_t start = 0;
    bool have_saved = false;
    uint32_t saved_bank = 0, saved_last = 0;
    bool placed = false;
    for (uint32_t b = 0; b < bank_count(rdram, r) && !placed; ++b) {
        code = rw_inode(rdram, ctx, r, page, false, b);
        if (code == ok)
            code = code_of(call_stacked(pfs_claim_pages, rdram, ctx,
                                        {r, page, wanted, w + aw::first, b, w + aw::claimed, w + aw::last}));
        if (code != ok) return code;
        const int32_t first = read_s32(rdram, w + aw::first);
        if (first < 0) continue;
        const uint16_t here = make_link(b, static_cast<uint32_t>(first));
        if (!have_saved) {
            start = here;
        } else {
            // The previous bank's open last page continues into this bank.
            set_link(rdram, saved, saved_last % bank_pages, here);
            code = rw_inode(rdram, ctx, r, saved, true, saved_bank);
            if (code != ok) return code;
        }
        copy_bytes(rdram, saved, page, page_bytes);
        have_saved = true;
        saved_bank = b;
        saved_last = read_u32(rdram, w + aw::last);
        const uint32_t claimed = read_u32(rdram, w + aw::claimed);
        if (claimed >= wanted) {
            code = rw_inode(rdram, ctx, r, saved, true, b);
            if (code != ok) return code;
            placed = true;
        } else {
            wanted -= claimed;
        }
    }
    if (!placed) return inconsistent;

    code = select_bank0(rdram, ctx, r);
    if (code != ok) return code;
    write_u32(rdram, entry + dir::game_code, game_id);
    write_u16(rdram, entry + dir::company_code, company);
    write_u16(rdram, entry + dir::start, start);
    write_u8(rdram, entry + dir::status, 0);
    write_u8(rdram, entry + dir::reserved, 0);
    write_u16(rdram, entry + dir::data_sum, 0);
    for (uint32_t i = 0; i < dir::extension_bytes; ++i)
        write_u8(rdram, entry + dir::extension + i, extension != 0 ? read_u8(rdram, extension + i) : 0);
    for (uint32_t i = 0; i < dir::name_bytes; ++i)
        write_u8(rdram, entry + dir::name + i, name != 0 ? read_u8(rdram, name + i) : 0);
    return write_block(rdram, ctx, r, field(rdram, r, rec::dir_block) + note, entry);
}

int32_t claim_pages(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t page, uint32_t wanted, uint32_t first,
                    uint32_t bank, uint32_t claimed_address, uint32_t last, uint32_t zero) {
    for (uint32_t i = 0; i < block_bytes; i += 4) write_u32(rdram, zero + i, 0);
    uint32_t current = first_entry(rdram, r, bank);
    while (current < bank_pages && link_at(rdram, page, current) != link_free) ++current;
    if (current >= bank_pages) {
        write_u32(rdram, first, 0xFFFFFFFF);
        return ok;
    }
    write_u32(rdram, first, current);
    uint32_t claimed = 1;
    for (uint32_t m = current + 1; m < bank_pages && claimed < wanted; ++m) {
        if (link_at(rdram, page, m) != link_free) continue;
        set_link(rdram, page, current, make_link(bank, m));
        const int32_t code = code_of(call(pfs_clear_page, rdram, ctx, {r, current, zero, bank}));
        if (code != ok) return code;
        ++claimed;
        current = m;
    }
    write_u32(rdram, claimed_address, claimed);
    if (claimed < wanted) {
        // The bank ran out: the last page stays open for the next bank's first.
        write_u32(rdram, last, current);
        return ok;
    }
    set_link(rdram, page, current, link_end);
    write_u32(rdram, last, 0);
    return code_of(call(pfs_clear_page, rdram, ctx, {r, current, zero, bank}));
}

// pfs_delete_file's work records, at `w`.
namespace dw {
constexpr uint32_t note = 0x00, sum = 0x04, link = 0x08;
constexpr uint32_t entry = 0x10, page = entry + block_bytes, bytes = page + page_bytes;
}  // namespace dw

int32_t delete_file(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint16_t company, uint32_t game_id, uint32_t name,
                    uint32_t extension, uint32_t w) {
    if (company == 0 || game_id == 0 || !opened(rdram, r)) return invalid;
    if (another_pak(rdram, ctx, r)) return new_pak;
    int32_t code = select_bank0(rdram, ctx, r);
    if (code == ok)
        code = code_of(call_stacked(pfs_find_file, rdram, ctx, {r, company, game_id, name, extension, w + dw::note}));
    if (code != ok) return code;
    const uint32_t note = read_u32(rdram, w + dw::note), entry = w + dw::entry, page = w + dw::page;
    const uint32_t dir_block = field(rdram, r, rec::dir_block) + note;
    code = read_block(rdram, ctx, r, dir_block, entry);
    if (code != ok) return code;
    const uint16_t start = read_u16(rdram, entry + dir::start);
    uint32_t bank = start >> 8, at = start & 0xFF;
    // Each round frees at least the page it starts from, so a chain that comes back
    // to a freed page ends with 3.
    while (true) {
        if (bank >= bank_count(rdram, r)) return inconsistent;
        write_u16(rdram, w + dw::sum, 0);
        code = rw_inode(rdram, ctx, r, page, false, bank);
        if (code == ok)
            code = code_of(call_stacked(pfs_release_pages, rdram, ctx, {r, page, at, w + dw::sum, bank, w + dw::link, 1}));
        if (code == ok) code = rw_inode(rdram, ctx, r, page, true, bank);
        if (code != ok) return code;
        const uint16_t link = read_u16(rdram, w + dw::link);
        if (link == link_end) break;
        bank = link >> 8;
        at = link & 0xFF;
    }
    write_u32(rdram, entry + dir::game_code, 0);
    write_u16(rdram, entry + dir::company_code, 0);
    write_u16(rdram, entry + dir::start, 0);
    write_u8(rdram, entry + dir::status, 0);
    write_u16(rdram, entry + dir::data_sum, 0);
    for (uint32_t i = 0; i < dir::extension_bytes + dir::name_bytes; ++i) write_u8(rdram, entry + dir::extension + i, 0);
    code = select_bank0(rdram, ctx, r);
    if (code != ok) return code;
    return write_block(rdram, ctx, r, dir_block, entry);
}

int32_t release_pages(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t page, uint32_t start, uint32_t sum,
                      uint32_t bank, uint32_t link_address, bool free_start) {
    // A page number of 128 or more has no entry in the 128-entry page.
    if (start >= bank_pages) return inconsistent;
    const uint32_t first_data = field(rdram, r, rec::first_data_page);
    uint16_t next = link_at(rdram, page, start);
    const uint32_t next_bank = next >> 8, next_page = next & 0xFF;
    if (!(next == link_end || (next_bank == 0 && next_page >= first_data) || (next_bank != 0 && next_page != 0)))
        return inconsistent;
    write_u16(rdram, link_address, next);
    if (free_start) set_link(rdram, page, start, link_free);
    int32_t code = code_of(call(pfs_page_sum, rdram, ctx, {r, start, sum, bank}));
    if (code != ok) return code;
    while (next >= first_data && (next >> 8) == bank) {
        const uint32_t at = next & 0xFF;
        if (at >= bank_pages) return inconsistent;
        const uint16_t following = link_at(rdram, page, at);
        set_link(rdram, page, at, link_free);
        code = code_of(call(pfs_page_sum, rdram, ctx, {r, at, sum, bank}));
        if (code != ok) return code;
        next = following;
    }
    write_u16(rdram, link_address, next);
    return ok;
}

int32_t page_sum(uint8_t* rdram, kalvo_context* ctx, uint32_t r, uint32_t page, uint32_t sum, uint32_t bank,
                 uint32_t buffer) {
    int32_t code = select_bank(rdram, ctx, r, static_cast<uint8_t>(bank));
    if (code != ok) return code;
    for (uint32_t j = 0; j < page_blocks; ++j) {
        code = read_block(rdram, ctx, r, page_blocks * page + j, buffer);
        if (code != ok) {
            select_bank(rdram, ctx, r, 0);
            return code;
        }
        const uint32_t add = call(__osSumcalc, rdram, ctx, {buffer, block_bytes});
        write_u16(rdram, sum, static_cast<uint16_t>(read_u16(rdram, sum) + add));
    }
    return select_bank(rdram, ctx, r, 0);
}

int32_t read_write_file(uint8_t* rdram, kalvo_context* ctx, uint32_t r, int32_t note, bool write, int32_t offset,
                        int32_t count, uint32_t buffer, uint32_t entry, uint32_t page) {
    if (note < 0 || note >= static_cast<int32_t>(directory_notes) || count <= 0 || count % block_bytes != 0 ||
        offset < 0 || offset % block_bytes != 0 || !opened(rdram, r))
        return invalid;
    if (another_pak(rdram, ctx, r)) return new_pak;
    int32_t code = select_bank0(rdram, ctx, r);
    const uint32_t dir_block = field(rdram, r, rec::dir_block) + static_cast<uint32_t>(note);
    if (code == ok) code = read_block(rdram, ctx, r, dir_block, entry);
    if (code != ok) return code;
    if (read_u16(rdram, entry + dir::company_code) == 0 || read_u32(rdram, entry + dir::game_code) == 0) return invalid;
    uint16_t link = read_u16(rdram, entry + dir::start);
    if (!valid_data_link(rdram, r, link)) return link == link_end ? invalid : inconsistent;
    const bool written = (read_u8(rdram, entry + dir::status) & dir::written) != 0;
    if (!write && !written) return not_written;

    int32_t loaded = -1;
    uint32_t block = static_cast<uint32_t>(offset) / block_bytes;
    for (; block >= page_blocks; block -= page_blocks) {
        code = next_link(rdram, ctx, r, page, link, loaded);
        if (code != ok) return code;
    }
    const uint32_t blocks = static_cast<uint32_t>(count) / block_bytes;
    for (uint32_t i = 0; i < blocks; ++i, ++block) {
        if (block == page_blocks) {
            code = next_link(rdram, ctx, r, page, link, loaded);
            if (code != ok) return code;
            block = 0;
        }
        const uint8_t bank = static_cast<uint8_t>(link >> 8);
        if (read_u8(rdram, r + rec::bank) != bank) {
            code = select_bank(rdram, ctx, r, bank);
            if (code != ok) return code;
        }
        const uint32_t at = page_blocks * (link & 0xFF) + block, data = buffer + block_bytes * i;
        code = write ? write_block(rdram, ctx, r, at, data) : read_block(rdram, ctx, r, at, data);
        if (code != ok) return code;
    }
    if (!write || written) return ok;
    write_u8(rdram, entry + dir::status, static_cast<uint8_t>(read_u8(rdram, entry + dir::status) | dir::written));
    code = select_bank(rdram, ctx, r, 0);
    if (code != ok) return code;
    return write_block(rdram, ctx, r, dir_block, entry);
}

int32_t file_state(uint8_t* rdram, kalvo_context* ctx, uint32_t r, int32_t note, uint32_t state, uint32_t entry,
                   uint32_t page) {
    if (note < 0 || note >= static_cast<int32_t>(directory_notes) || !opened(rdram, r)) return invalid;
    if (another_pak(rdram, ctx, r)) return new_pak;
    int32_t code = select_bank0(rdram, ctx, r);
    if (code == ok) code = read_block(rdram, ctx, r, field(rdram, r, rec::dir_block) + static_cast<uint32_t>(note), entry);
    if (code != ok) return code;
    if (read_u16(rdram, entry + dir::company_code) == 0 || read_u32(rdram, entry + dir::game_code) == 0) return invalid;
    uint16_t link = read_u16(rdram, entry + dir::start);
    if (!valid_data_link(rdram, r, link)) return inconsistent;
    // Every step must be a data link, and no note holds more pages than the pak: a
    // chain that comes back on itself ends with 3.
    const uint32_t most = bank_pages * bank_count(rdram, r);
    uint32_t pages = 0;
    int32_t loaded = -1;
    while (valid_data_link(rdram, r, link)) {
        const int32_t bank = link >> 8;
        if (bank != loaded) {
            code = rw_inode(rdram, ctx, r, page, false, static_cast<uint32_t>(bank));
            if (code != ok) return code;
            loaded = bank;
        }
        if (++pages > most) return inconsistent;
        link = link_at(rdram, page, link & 0xFF);
    }
    if (link != link_end) return inconsistent;
    write_u32(rdram, state + note_state::size, pages * page_bytes);
    write_u32(rdram, state + note_state::game_code, read_u32(rdram, entry + dir::game_code));
    write_u16(rdram, state + note_state::company_code, read_u16(rdram, entry + dir::company_code));
    copy_bytes(rdram, state + note_state::extension, entry + dir::extension, dir::extension_bytes);
    copy_bytes(rdram, state + note_state::name, entry + dir::name, dir::name_bytes);
    return ok;
}

}  // namespace

// ---- the routines, by console address ---------------------------------------------

// pfs_allocate_file 0x0040F318  a0=record a1=company code a2=game code a3=name (16 bytes)
// sp+0x10=extension (4 bytes) sp+0x14=size in bytes sp+0x18=note-number address -> v0=code
void pfs_allocate_file(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), game_id = arg(ctx, 2), name = arg(ctx, 3);
    const uint16_t company = static_cast<uint16_t>(arg(ctx, 1));
    const uint32_t extension = kalvo::arg_u32(rdram, ctx, 4), size = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t note = kalvo::arg_u32(rdram, ctx, 6);
    constexpr uint32_t frame = locals + aw::bytes;
    const uint32_t w = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = allocate_file(rdram, ctx, r, company, game_id, name, extension, size, note, w);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_claim_pages 0x0040F6BC  a0=record a1=inode page a2=pages wanted a3=first-page
// address sp+0x10=bank sp+0x14=claimed-count address sp+0x18=open-last-page address
// -> v0=code. Claimed pages are linked in order and cleared; the last is the end
// of the note, or left open when the bank ran out first.
void pfs_claim_pages(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), page = arg(ctx, 1), wanted = arg(ctx, 2), first = arg(ctx, 3);
    const uint32_t bank = kalvo::arg_u32(rdram, ctx, 4) & 0xFF, claimed = kalvo::arg_u32(rdram, ctx, 5);
    const uint32_t last = kalvo::arg_u32(rdram, ctx, 6);
    constexpr uint32_t frame = locals + block_bytes;
    const uint32_t zero = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = claim_pages(rdram, ctx, r, page, wanted, first, bank, claimed, last, zero);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_clear_page 0x0040F888  a0=record a1=page a2=32-byte zero block a3=bank -> v0=code
void pfs_clear_page(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), page = arg(ctx, 1), zero = arg(ctx, 2), bank = arg(ctx, 3) & 0xFF;
    // A page number past the bank's 128 has no blocks of its own.
    int32_t code = page < bank_pages ? select_bank(rdram, ctx, r, static_cast<uint8_t>(bank)) : inconsistent;
    if (code == ok) {
        for (uint32_t j = 0; j < page_blocks && code == ok; ++j)
            code = write_block(rdram, ctx, r, page_blocks * page + j, zero);
        const int32_t back = select_bank(rdram, ctx, r, 0);
        if (code == ok) code = back;
    }
    kalvo::set_result_s32(ctx, code);
}

// pfs_delete_file 0x0040F918  a0=record a1=company code a2=game code a3=name
// sp+0x10=extension -> v0=code
void pfs_delete_file(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), game_id = arg(ctx, 2), name = arg(ctx, 3);
    const uint16_t company = static_cast<uint16_t>(arg(ctx, 1));
    const uint32_t extension = kalvo::arg_u32(rdram, ctx, 4);
    constexpr uint32_t frame = locals + dw::bytes;
    const uint32_t w = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = delete_file(rdram, ctx, r, company, game_id, name, extension, w);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_release_pages 0x0040FB44  a0=record a1=inode page a2=start page (u8) a3=sum address
// sp+0x10=bank sp+0x14=link address sp+0x18=free-start flag -> v0=code. Frees the
// note's pages in this bank; the link address gets where the chain goes on.
void pfs_release_pages(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), page = arg(ctx, 1), start = arg(ctx, 2) & 0xFF, sum = arg(ctx, 3);
    const uint32_t bank = kalvo::arg_u32(rdram, ctx, 4) & 0xFF, link = kalvo::arg_u32(rdram, ctx, 5);
    const bool free_start = kalvo::arg_u32(rdram, ctx, 6) != 0;
    kalvo::set_result_s32(ctx, release_pages(rdram, ctx, r, page, start, sum, bank, link, free_start));
}

// pfs_page_sum 0x0040FCE4  a0=record a1=page a2=16-bit sum address a3=bank -> v0=code
void pfs_page_sum(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), page = arg(ctx, 1), sum = arg(ctx, 2), bank = arg(ctx, 3) & 0xFF;
    constexpr uint32_t frame = locals + block_bytes;
    const uint32_t buffer = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = page < bank_pages ? page_sum(rdram, ctx, r, page, sum, bank, buffer) : inconsistent;
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_file_state 0x0040FDB8  a0=record a1=note number a2=pak_note_state -> v0=code
void pfs_file_state(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), state = arg(ctx, 2);
    const int32_t note = static_cast<int32_t>(arg(ctx, 1));
    constexpr uint32_t frame = locals + block_bytes + page_bytes;
    const uint32_t entry = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = file_state(rdram, ctx, r, note, state, entry, entry + block_bytes);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_free_blocks 0x0040FFF8  a0=record a1=byte-count address -> v0=code
void pfs_free_blocks(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), bytes = arg(ctx, 1);
    constexpr uint32_t frame = locals + page_bytes;
    const uint32_t page = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = free_blocks(rdram, ctx, r, bytes, page);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// osPfsInitPak 0x004102F0  a0=queue a1=pfs_record a2=port -> v0=code. Opens the pak:
// its ID (repaired or rebuilt when it must be), its layout and label, then the
// file-system check, whose code is the result; the record counts as opened after it.
void osPfsInitPak(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t queue = arg(ctx, 0), r = arg(ctx, 1), port = arg(ctx, 2);
    call(fh::__osSiGetAccess_fh, rdram, ctx, {});
    int32_t code = code_of(call(fh::__osPfsGetStatus_fh, rdram, ctx, {queue, port}));
    call(fh::__osSiRelAccess_fh, rdram, ctx, {});
    if (code == ok) {
        write_u32(rdram, r + rec::queue, queue);
        write_u32(rdram, r + rec::channel, port);
        write_u32(rdram, r + rec::status, 0);
        code = select_bank(rdram, ctx, r, 0);
    }
    if (code == ok) {
        constexpr uint32_t frame = locals + 2 * block_bytes;
        const uint32_t work = kalvo::open_frame(ctx, frame) + locals;
        code = open_pak(rdram, ctx, r, work, work + block_bytes);
        kalvo::close_frame(ctx, frame);
    }
    if (code == ok) {
        code = code_of(call(pfs_check_file_system, rdram, ctx, {r}));
        write_u32(rdram, r + rec::status, read_u32(rdram, r + rec::status) | rec::opened);
    }
    kalvo::set_result_s32(ctx, code);
}

// pfs_read_write_file 0x00410E78  a0=record a1=note number a2=flag (0 read, 1 write)
// a3=byte offset sp+0x10=byte count sp+0x14=buffer -> v0=code. Offset and count are
// whole blocks; the first write of a note marks it written.
void pfs_read_write_file(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    const int32_t note = static_cast<int32_t>(arg(ctx, 1)), offset = static_cast<int32_t>(arg(ctx, 3));
    const bool write = arg(ctx, 2) != 0;
    const int32_t count = kalvo::arg_s32(rdram, ctx, 4);
    const uint32_t buffer = kalvo::arg_u32(rdram, ctx, 5);
    constexpr uint32_t frame = locals + block_bytes + page_bytes;
    const uint32_t entry = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = read_write_file(rdram, ctx, r, note, write, offset, count, buffer, entry, entry + block_bytes);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_repair_id 0x004112B0  a0=record -> v0=code
void pfs_repair_id(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, reload_id(rdram, ctx, arg(ctx, 0))); }

// pfs_find_file 0x00411460  a0=record a1=company code a2=game code a3=name or 0
// sp+0x10=extension or 0 sp+0x14=note-number address -> v0=code (5: none)
void pfs_find_file(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), game_id = arg(ctx, 2), name = arg(ctx, 3);
    const uint16_t company = static_cast<uint16_t>(arg(ctx, 1));
    const uint32_t extension = kalvo::arg_u32(rdram, ctx, 4), note = kalvo::arg_u32(rdram, ctx, 5);
    constexpr uint32_t frame = locals + block_bytes;
    const uint32_t entry = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = find_file(rdram, ctx, r, company, game_id, name, extension, note, entry);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_rebuild_id 0x004115D8  a0=record a1=damaged ID a2=new ID -> v0=code
void pfs_rebuild_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0), old = arg(ctx, 1), fresh = arg(ctx, 2);
    constexpr uint32_t frame = locals + 2 * block_bytes;
    const uint32_t mark = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = rebuild_id(rdram, ctx, r, old, fresh, mark, mark + block_bytes);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// pfs_check_id_copies 0x004118C0  a0=record a1=32-byte ID buffer -> v0=code. The
// first backup that checks out is written over the other copies.
void pfs_check_id_copies(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, check_id_copies(rdram, ctx, arg(ctx, 0), arg(ctx, 1)));
}

// pfs_reload_id 0x00411A30  a0=record -> v0=code
void pfs_reload_id(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_s32(ctx, reload_id(rdram, ctx, arg(ctx, 0))); }

// pfs_rw_inode 0x00411C1C  a0=record a1=256-byte page a2=flag (0 read, 1 write) a3=bank
// -> v0=code. A read whose page fails its sum takes the mirror and writes it back.
void pfs_rw_inode(uint8_t* rdram, kalvo_context* ctx) {
    kalvo::set_result_s32(ctx, rw_inode(rdram, ctx, arg(ctx, 0), arg(ctx, 1), arg(ctx, 2) != 0, arg(ctx, 3) & 0xFF));
}

// __osSumcalc 0x00411EFC  a0=address a1=byte count -> v0=16-bit sum of the bytes
void __osSumcalc(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t address = arg(ctx, 0);
    const int32_t count = static_cast<int32_t>(arg(ctx, 1));
    uint16_t sum = 0;
    for (int32_t i = 0; i < count; ++i) sum = static_cast<uint16_t>(sum + read_u8(rdram, address + static_cast<uint32_t>(i)));
    kalvo::set_result_u32(ctx, sum);
}

// __osIdCheckSum 0x00411F2C  a0=ID a1=sum address a2=inverted-sum address -> v0=0.
// Over the 14 half-words before the sums: each half-word, and its complement.
void __osIdCheckSum(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t address = arg(ctx, 0);
    uint16_t sum = 0, inverted = 0;
    for (uint32_t i = 0; i < id::summed_halves; ++i) {
        const uint16_t h = read_u16(rdram, address + 2 * i);
        sum = static_cast<uint16_t>(sum + h);
        inverted = static_cast<uint16_t>(inverted + (0xFFFF - h));
    }
    write_u16(rdram, arg(ctx, 1), sum);
    write_u16(rdram, arg(ctx, 2), inverted);
    kalvo::set_result_u32(ctx, 0);
}

// pfs_check_id 0x00411F74  a0=record -> v0=0 when block 1 is the record's ID, 2 when not
void pfs_check_id(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    constexpr uint32_t frame = locals + block_bytes;
    const uint32_t buffer = kalvo::open_frame(ctx, frame) + locals;
    const int32_t code = check_id(rdram, ctx, r, buffer);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

// __osPfsSelectBank 0x0041203C  a0=record -> v0=code of the selecting write
void __osPfsSelectBank(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t r = arg(ctx, 0);
    constexpr uint32_t frame = locals + block_bytes;
    const uint32_t block = kalvo::open_frame(ctx, frame) + locals;
    const uint8_t bank = read_u8(rdram, r + rec::bank);
    for (uint32_t i = 0; i < block_bytes; ++i) write_u8(rdram, block + i, bank);
    const int32_t code = write_block(rdram, ctx, r, bank_select_block, block);
    kalvo::close_frame(ctx, frame);
    kalvo::set_result_s32(ctx, code);
}

}  // namespace game
