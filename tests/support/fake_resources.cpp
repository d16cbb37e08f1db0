/*
 * Emulates a reference-counted resource cache by registering handlers for the game's resource
 * calls. The handlers take their arguments from the context's registers and stack and change the
 * same entry records in console memory that the game code sees; lookups and logs stay in the
 * object's maps and vectors. Entries and blocks come from two cursors that only move forward, so
 * nothing is handed back for reuse. A test sets up its entries first, runs the game code, then
 * checks counts and logs. A call to rom() adds a fallback that copies image bytes into new blocks.
 */
#include "support/fake_resources.h"

#include "kalvo/runtime.h"
#include "support/console_memory.h"

namespace fh_test {

namespace {
// res_entry fields.
constexpr uint32_t k_block = 0x0;
constexpr uint32_t k_size = 0x4;
constexpr uint32_t k_refs = 0x8;
constexpr uint32_t k_flags = 0xC;
// Set while an entry's count is above zero; release() clears it when the count falls from 1 to 0.
constexpr uint32_t k_referenced = 0x100;
constexpr uint32_t k_frame_slot = 0x200;
constexpr uint32_t k_entry_bytes = 16;
}  // namespace

FakeResources::FakeResources(uint8_t* rdram, Fakes& fakes, uint32_t entry_area, uint32_t block_area)
    : m_fakes(fakes), m_rdram(rdram), m_next_entry(entry_area), m_next_block(block_area) {
    // The handlers capture this, so the object has to stay alive and in place for as long as game
    // code can reach the fakes.
    fakes.fake("res_get").then([this](uint8_t* r, kalvo_context* ctx) { get(r, ctx); });
    fakes.fake("res_addref").args({"", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t e = static_cast<uint32_t>(ctx->r5);
        kalvo::write_u32(r, e + k_refs, kalvo::read_u32(r, e + k_refs) + 1);
        kalvo::write_u32(r, e + k_flags, kalvo::read_u32(r, e + k_flags) | k_referenced);
    });
    fakes.fake("res_request").args({"", "id", "source"}).stack(0x14, "argument").stack(0x18, "hook").then(
        [this](uint8_t* r, kalvo_context* ctx) { request(r, ctx); });
    fakes.fake("res_slot_pair_set").args({"", "request", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t pair = static_cast<uint32_t>(ctx->r5);
        // Drops the references held by both words of the pair, skipping empty ones, before the new
        // entry goes into the first. For a request record these are the references that request()
        // took on the two sources.
        for (uint32_t slot = pair; slot <= pair + 4; slot += 4)
            if (kalvo::read_u32(r, slot) != 0) release(kalvo::read_u32(r, slot));
        kalvo::write_u32(r, pair, static_cast<uint32_t>(ctx->r6));
    });
    fakes.fake("res_release").args({"", "entry"}).then(
        [this](uint8_t*, kalvo_context* ctx) { release(static_cast<uint32_t>(ctx->r5)); });
    fakes.fake("res_mark_frame_use").args({"", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t e = static_cast<uint32_t>(ctx->r5);
        m_marked.push_back(e);
        kalvo::write_u32(r, e + k_flags, kalvo::read_u32(r, e + k_flags) | k_frame_slot);
    });
    fakes.fake("res_unpack").args({"handle", "keep"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t handle = static_cast<uint32_t>(ctx->r4);
        // A failed unpack still uses up the handle: the packed entry is logged as dropped and the
        // word is zeroed, so the caller finds 0 in the handle as well as in the result.
        if (fail_unpack) {
            m_dropped.push_back(kalvo::read_u32(r, handle));
            kalvo::write_u32(r, handle, 0);
            kalvo::set_result_u32(ctx, 0);
            return;
        }
        // An entry without a mapping stays in the handle, and the call still answers 1.
        auto it = m_unpacked.find(kalvo::read_u32(r, handle));
        if (it != m_unpacked.end()) {
            m_dropped.push_back(it->first);
            kalvo::write_u32(r, handle, it->second);
        }
        kalvo::set_result_u32(ctx, 1);
    });
    fakes.fake("res_alloc_block").args({"", "handle", "size"}).then([this](uint8_t*, kalvo_context* ctx) {
        uint32_t size = static_cast<uint32_t>(ctx->r6);
        // Stored before the failure switch is tested, so last_alloc_size() also shows a refused
        // size.
        m_last_alloc = size;
        if (fail_alloc) {
            kalvo::set_result_u32(ctx, 0);
            return;
        }
        uint32_t block = m_next_block;
        // Rounds up to 16 so that the next block keeps the alignment of the block area: a size of
        // 20 moves the cursor by 32, while the entry still records 20.
        m_next_block += (size + 15) & ~15u;
        kalvo::set_result_u32(ctx, make_entry(block, size, 1));
    });
    fakes.fake("res_replace").args({"", "handle", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t handle = static_cast<uint32_t>(ctx->r5);
        // Only logs the old entry; its reference count is left as it was.
        m_dropped.push_back(kalvo::read_u32(r, handle));
        kalvo::write_u32(r, handle, static_cast<uint32_t>(ctx->r6));
    });
}

// Takes the next 16-byte record and fills all four words. The flag follows from refs, so flag and
// count agree from the start. The block's own bytes are not touched.
uint32_t FakeResources::make_entry(uint32_t block, uint32_t size, uint32_t refs) {
    uint32_t e = m_next_entry;
    m_next_entry += k_entry_bytes;
    kalvo::write_u32(m_rdram, e + k_block, block);
    kalvo::write_u32(m_rdram, e + k_size, size);
    kalvo::write_u32(m_rdram, e + k_refs, refs);
    kalvo::write_u32(m_rdram, e + k_flags, refs != 0 ? k_referenced : 0);
    return e;
}

// Starts without a reference, since the cache's own hold is not counted: each res_get hit adds
// one, and all_released() expects the count to be back at 0.
uint32_t FakeResources::loaded(uint32_t rom, uint32_t block, uint32_t size) {
    uint32_t e = make_entry(block, size, 0);
    m_by_rom[rom] = e;
    m_checked.push_back(e);
    return e;
}

void FakeResources::pending(uint32_t rom) { m_pending.insert(rom); }

uint32_t FakeResources::entry_for(uint32_t block, uint32_t size) { return make_entry(block, size, 0); }

void FakeResources::unpacks_to(uint32_t packed, uint32_t unpacked_block, uint32_t size) {
    // The one reference belongs to the handle that will receive the entry. It is made once here,
    // so unpacking the same packed entry twice yields the same unpacked one.
    m_unpacked[packed] = make_entry(unpacked_block, size, 1);
}

void FakeResources::get(uint8_t* r, kalvo_context* ctx) {
    Get g{static_cast<uint32_t>(ctx->r5),
          static_cast<uint32_t>(ctx->r6),
          static_cast<uint32_t>(ctx->r7),
          kalvo::arg_u32(r, ctx, 4),
          kalvo::arg_u32(r, ctx, 5),
          kalvo::arg_u32(r, ctx, 6),
          kalvo::arg_u32(r, ctx, 7),
          0};
    auto it = m_by_rom.find(g.rom);
    // Pending wins over loaded: an address that is both answers 0 until finish() removes it. The
    // image is tried only for an address that is neither, and such a load is not remembered, so a
    // second res_get of it makes another entry.
    if (it != m_by_rom.end() && m_pending.count(g.rom) == 0) {
        g.result = it->second;
        kalvo::write_u32(r, g.result + k_refs, kalvo::read_u32(r, g.result + k_refs) + 1);
        kalvo::write_u32(r, g.result + k_flags, kalvo::read_u32(r, g.result + k_flags) | k_referenced);
    } else if (it == m_by_rom.end() && m_pending.count(g.rom) == 0 && !m_rom.empty()) {
        g.result = load_from_rom(r, ctx, g.rom, g.size, g.argument, g.post_load);
    }
    // Misses are logged too, with result 0.
    m_gets.push_back(g);
    kalvo::set_result_u32(ctx, g.result);
}

void FakeResources::rom(std::vector<uint8_t> image) {
    const bool installed = !m_rom.empty();
    m_rom = std::move(image);
    // The handlers below read m_rom through this, so they see the new image without being
    // registered again.
    if (installed) return;  // a new image for the same fakes
    m_fakes.fake("res_get_sized").args({"", "out", "rom", "tag"}).then([this](uint8_t* r, kalvo_context* ctx) {
        const uint32_t out = static_cast<uint32_t>(ctx->r5), rom = static_cast<uint32_t>(ctx->r6);
        const uint32_t count = rom + 4 <= m_rom.size() ? console_word_of(rom) : 0;
        // The table is a count word n and n + 1 offsets, thus n + 2 words, rounded up to 8 bytes:
        // a count of 3 gives 20 bytes, loaded as 24.
        const uint32_t size = ((count + 2) * 4 + 7) & ~7u;
        const uint32_t entry = load_from_rom(r, ctx, rom, size, 0, 0);
        m_gets.push_back({rom, size, 0, 0, 0, static_cast<uint32_t>(ctx->r7), 1, entry});
        // A failed load leaves the out word unchanged.
        if (entry != 0) kalvo::write_u32(r, out, kalvo::read_u32(r, entry + k_block));
        kalvo::set_result_u32(ctx, entry);
    });
    m_fakes.fake("res_get_table_entry").then([this](uint8_t* r, kalvo_context* ctx) {
        const uint32_t table = static_cast<uint32_t>(ctx->r5), i = static_cast<uint32_t>(ctx->r6);
        const uint32_t base = static_cast<uint32_t>(ctx->r7);
        const uint32_t argument = kalvo::arg_u32(r, ctx, 4), handler = kalvo::arg_u32(r, ctx, 5);
        // Offset i follows the count word, and the next offset marks the end of the entry. For i =
        // 2 these are the words at table + 12 and table + 16; offsets 0x40 and 0x70 make a load of
        // 0x30 bytes.
        const uint32_t from = kalvo::read_u32(r, table + 4 + 4 * i), to = kalvo::read_u32(r, table + 8 + 4 * i);
        const uint32_t entry = load_from_rom(r, ctx, base + from, to - from, argument, handler);
        m_gets.push_back({base + from, to - from, 0, argument, handler, kalvo::arg_u32(r, ctx, 6), 1, entry});
        kalvo::set_result_u32(ctx, entry);
    });
    m_fakes.fake("dma_read_sync").args({"dma", "rom", "length", "ram"}).then([this](uint8_t* r, kalvo_context* ctx) {
        const uint32_t rom = static_cast<uint32_t>(ctx->r5), length = static_cast<uint32_t>(ctx->r6);
        const uint32_t ram = static_cast<uint32_t>(ctx->r7);
        // Stops at the end of the image; memory beyond the copied bytes keeps its contents.
        for (uint32_t i = 0; i < length && rom + i < m_rom.size(); ++i) kalvo::write_u8(r, ram + i, m_rom[rom + i]);
    });
    m_fakes.fake("heap_free").args({"", "entry"}).then(
        [this](uint8_t*, kalvo_context* ctx) { m_freed.push_back(static_cast<uint32_t>(ctx->r5)); });
}

// Joins four image bytes, highest first. It does no bounds check, so the caller must know that all
// four exist.
uint32_t FakeResources::console_word_of(uint32_t rom) const {
    return (uint32_t{m_rom[rom]} << 24) | (uint32_t{m_rom[rom + 1]} << 16) | (uint32_t{m_rom[rom + 2]} << 8) |
           m_rom[rom + 3];
}

uint32_t FakeResources::load_from_rom(uint8_t* r, kalvo_context* ctx, uint32_t rom, uint32_t size, uint32_t argument,
                                      uint32_t handler) {
    // The sum is made in 64 bits so that a large size cannot wrap round and pass the bounds test.
    if (failing.count(rom) != 0 || uint64_t{rom} + size > m_rom.size()) return 0;
    const uint32_t block = m_next_block;
    m_next_block += (size + 15) & ~15u;
    for (uint32_t i = 0; i < size; ++i) kalvo::write_u8(r, block + i, m_rom[rom + i]);
    const uint32_t entry = make_entry(block, size, 1);
    if (handler == 0) return entry;
    // The handle word the handler works on, then the handler on a stack of its own.
    const uint32_t handle = m_next_entry;
    // The handle word takes a whole entry slot, so entries the handler makes land after it and do
    // not overwrite it.
    m_next_entry += k_entry_bytes;
    kalvo::write_u32(r, handle, entry);
    GameCaller caller(r, static_cast<uint32_t>(ctx->r29) - 0x800);
    caller.call(handler, {argument, handle});
    // The handler may have swapped or zeroed the handle, for instance through res_unpack, so the
    // answer is read back instead of returning entry.
    return kalvo::read_u32(r, handle);
}

uint32_t FakeResources::made(uint32_t id, uint32_t block, uint32_t size) {
    uint32_t e = make_entry(block, size, 0);
    m_made[id] = e;
    m_checked.push_back(e);
    return e;
}

void FakeResources::request(uint8_t* r, kalvo_context* ctx) {
    const uint32_t id = static_cast<uint32_t>(ctx->r5), source = static_cast<uint32_t>(ctx->r6);
    const uint32_t second = static_cast<uint32_t>(ctx->r7);
    const uint32_t argument = kalvo::arg_u32(r, ctx, 5), hook = kalvo::arg_u32(r, ctx, 6);
    ++m_requests;
    uint32_t result = 0;
    auto it = m_made.find(id);
    if (it == m_made.end() && hook != 0 && !fail_create) {
        // A miss: the request record holds a reference to each source, and the
        // creation hook runs at once on a context of its own.
        const uint32_t record = m_next_entry;
        m_next_entry += k_entry_bytes;
        kalvo::write_u32(r, record, source);
        kalvo::write_u32(r, record + 4, second);
        for (uint32_t e : {source, second})
            if (e != 0) kalvo::write_u32(r, e + k_refs, kalvo::read_u32(r, e + k_refs) + 1);
        GameCaller caller(r, static_cast<uint32_t>(ctx->r29) - 0x100);
        caller.call(hook, {argument, record});
        uint32_t built = kalvo::read_u32(r, record);
        // If the hook leaves 0 or the source in the record, nothing is stored under the id, the
        // result is 0, and the next request runs the hook again.
        if (built != 0 && built != source) {
            m_made[id] = built;
            m_checked.push_back(built);
            // Wipes the reference the entry was created with, so that the hit path below leaves
            // exactly the caller's one. An entry from res_alloc_block goes from 1 to 0 and back to
            // 1.
            kalvo::write_u32(r, built + k_refs, 0);
            it = m_made.find(id);
        }
    }
    if (it != m_made.end()) {
        result = it->second;
        kalvo::write_u32(r, result + k_refs, kalvo::read_u32(r, result + k_refs) + 1);
        kalvo::write_u32(r, result + k_flags, kalvo::read_u32(r, result + k_flags) | k_referenced);
    }
    kalvo::set_result_u32(ctx, result);
}

uint32_t FakeResources::made_for(uint32_t id) const {
    auto it = m_made.find(id);
    return it == m_made.end() ? 0 : it->second;
}

void FakeResources::release(uint32_t entry) {
    uint32_t refs = kalvo::read_u32(m_rdram, entry + k_refs);
    // Returns before the subtraction, as 0 - 1 would wrap to 0xFFFFFFFF.
    if (refs == 0) {
        ADD_FAILURE() << "res_release of entry 0x" << std::hex << entry << " that holds no reference";
        return;
    }
    kalvo::write_u32(m_rdram, entry + k_refs, refs - 1);
    if (refs == 1) kalvo::write_u32(m_rdram, entry + k_flags, kalvo::read_u32(m_rdram, entry + k_flags) & ~k_referenced);
}

uint32_t FakeResources::refs(uint32_t entry) const { return kalvo::read_u32(m_rdram, entry + k_refs); }
uint32_t FakeResources::block_of(uint32_t entry) const { return kalvo::read_u32(m_rdram, entry + k_block); }

::testing::AssertionResult FakeResources::all_released() const {
    // The list also holds entries from made() and those built by creation hooks, but not image
    // loads. The first entry still held ends the check.
    for (uint32_t e : m_checked)
        if (refs(e) != 0)
            return ::testing::AssertionFailure() << "entry 0x" << std::hex << e << " still holds " << std::dec
                                                 << refs(e) << " reference(s)";
    return ::testing::AssertionSuccess();
}

}  // namespace fh_test
