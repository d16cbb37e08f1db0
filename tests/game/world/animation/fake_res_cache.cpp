/*
 * Answers the game's resource calls with slots, entries and reference counts kept in console
 * memory. A res_get looks up the slot of its address; on a miss it either runs the load at once or
 * parks it until deliver does. Both paths meet in load, which builds the entry, stores it in the
 * slot and then calls the completion handler. Data has to be provided first, or a miss answers 0
 * and queues nothing.
 */
#include "fake_res_cache.h"

#include <gtest/gtest.h>

#include "support/console_memory.h"

namespace anim_test {

namespace {
using kalvo::read_u32;
using kalvo::write_u32;

// res_entry fields.
constexpr uint32_t k_data = 0x00, k_size = 0x04, k_count = 0x08, k_flags = 0x0C;
constexpr uint32_t k_entry_bytes = 40;
constexpr uint32_t k_referenced = 0x100;
// The fake's own stack for completion handlers run inside a call.
constexpr uint32_t k_handler_stack = 0x807E0000;
}  // namespace

// The lambdas capture this, so the object must stay alive at the same address for as long as the
// fakes can call them.
FakeResCache::FakeResCache(fh_test::Fakes& fakes) : m_rdram(fh_test::console_memory()) {
    fakes.fake("res_get").args({"", "id", "size", "flags"}).then([this](uint8_t* r, kalvo_context* ctx) {
        res_get(r, ctx);
    });
    fakes.fake("res_release").args({"", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t e = static_cast<uint32_t>(ctx->r5);
        uint32_t count = read_u32(r, e + k_count);
        EXPECT_GT(count, 0u) << "release of an entry nobody holds";
        if (count > 0) --count;
        write_u32(r, e + k_count, count);
        // An entry at count 0 loses only its flag and stays in the slot, so a later res_get finds
        // it without another load.
        if (count == 0) write_u32(r, e + k_flags, read_u32(r, e + k_flags) & ~k_referenced);
        --m_outstanding;
    });
    fakes.fake("res_alloc_block").args({"", "slot", "size"}).then([this](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, fail_alloc ? 0 : new_entry(static_cast<uint32_t>(ctx->r6)));
    });
    fakes.fake("res_replace").args({"", "slot", "entry"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t s = static_cast<uint32_t>(ctx->r5);
        if (read_u32(r, s) != 0) ++freed;
        write_u32(r, s, static_cast<uint32_t>(ctx->r6));
    });
    fakes.fake("res_unpack").args({"slot", "keep"}).then([this](uint8_t* r, kalvo_context* ctx) {
        uint32_t s = static_cast<uint32_t>(ctx->r4);
        if (fail_unpack) {
            write_u32(r, s, 0);
            ++freed;
        }
        kalvo::set_result_u32(ctx, fail_unpack ? 0 : 1);
    });
}

void FakeResCache::provide(uint32_t rom, const std::vector<uint8_t>& data) { m_data[rom] = data; }

uint32_t FakeResCache::alloc(uint32_t bytes) {
    uint32_t a = m_next;
    // Rounds up to 16 bytes, so a 40-byte entry takes 48 and an 8-byte slot 16; nothing is given
    // back.
    m_next += (bytes + 15) & ~15u;
    EXPECT_LT(m_next, 0x807C0000u) << "fake cache arena full";
    return a;
}

uint32_t FakeResCache::new_entry(uint32_t size) {
    uint32_t e = alloc(k_entry_bytes);
    for (uint32_t i = 0; i < k_entry_bytes; i += 4) write_u32(m_rdram, e + i, 0);
    write_u32(m_rdram, e + k_data, alloc(size));
    write_u32(m_rdram, e + k_size, size);
    // A block from res_alloc_block starts out held; a loaded entry is held only while its handler
    // runs, then load drops it to 0.
    write_u32(m_rdram, e + k_count, 1);
    write_u32(m_rdram, e + k_flags, k_referenced);
    return e;
}

uint32_t FakeResCache::slot_for(uint32_t rom) {
    auto it = m_slots.find(rom);
    if (it != m_slots.end()) return it->second;
    uint32_t s = alloc(8);
    write_u32(m_rdram, s, 0);
    m_slots[rom] = s;
    return s;
}

uint32_t FakeResCache::slot(uint32_t rom) const {
    auto it = m_slots.find(rom);
    return it == m_slots.end() ? 0 : it->second;
}

uint32_t FakeResCache::entry(uint32_t rom) const {
    uint32_t s = slot(rom);
    return s == 0 ? 0 : read_u32(m_rdram, s);
}

void FakeResCache::load(uint32_t rom, const Pending& p) {
    const std::vector<uint8_t>& data = m_data.at(rom);
    uint32_t e = new_entry(static_cast<uint32_t>(data.size()));
    uint32_t block = read_u32(m_rdram, e + k_data);
    for (uint32_t i = 0; i < data.size(); ++i) kalvo::write_u8(m_rdram, block + i, data[i]);
    uint32_t s = slot_for(rom);
    write_u32(m_rdram, s, e);
    if (p.handler != 0) {
        // As the loader's load request, the slot's first word holds the entry.
        fh_test::GameCaller caller(m_rdram, k_handler_stack);
        caller.call(p.handler, {p.argument, s});
    }
    // The loader finishes whatever entry the slot holds: nobody references it yet.
    uint32_t held = read_u32(m_rdram, s);
    // The handler may have replaced the entry or emptied the slot, as a failing res_unpack does,
    // so held can differ from e or be 0.
    if (held != 0) {
        write_u32(m_rdram, held + k_count, 0);
        write_u32(m_rdram, held + k_flags, read_u32(m_rdram, held + k_flags) & ~k_referenced);
    }
}

bool FakeResCache::deliver(uint32_t rom) {
    auto it = m_pending.find(rom);
    if (it == m_pending.end()) return false;
    Pending p = it->second;
    // Taken out before the handler runs, so queued already answers false inside it; p is a copy
    // because erasing ends the iterator.
    m_pending.erase(it);
    load(rom, p);
    return true;
}

void FakeResCache::res_get(uint8_t* r, kalvo_context* ctx) {
    uint32_t rom = static_cast<uint32_t>(ctx->r5);
    // Pending starts with the handler, so argument 5 comes before argument 4.
    Pending p{kalvo::arg_u32(r, ctx, 5), kalvo::arg_u32(r, ctx, 4)};
    bool wait = kalvo::arg_u32(r, ctx, 7) != 0;
    uint32_t e = entry(rom);
    if (e == 0 && m_pending.count(rom) == 0 && m_data.count(rom) != 0) {
        ++loads;
        if (wait) load(rom, p);
        else m_pending[rom] = p;
        // Still 0 for a queued load; after a waiting one the entry's count is 0 and becomes 1
        // below.
        e = entry(rom);
    }
    if (e != 0) {
        write_u32(r, e + k_count, read_u32(r, e + k_count) + 1);
        write_u32(r, e + k_flags, read_u32(r, e + k_flags) | k_referenced);
        ++m_outstanding;
    }
    kalvo::set_result_u32(ctx, e);
}

}  // namespace anim_test
