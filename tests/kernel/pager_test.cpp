// Section-1 loading and ROM-backed regions over a patterned cartridge image:
// the section's copy at the top of RAM and its view at 0x00400000, regions
// handed out upward from 0x00480000 and filled by the host at once, and the
// fault path (idle in the program, where no page ever faults) driven by a fault
// message the test sends with a faulted thread of its own.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "kalvo/pi.h"
#include "kernel_fixture.h"
#include "os/entry_points.h"
#include "queues/queues.h"
#include "support/console_threads.h"
#include "support/seams.h"

namespace kernel_test {
namespace pager_test {

using fh_test::word_at;
using kalvo::read_u16;
using kalvo::read_u32;
using kalvo::read_u8;
using kalvo::write_u32;
namespace vm = game::kernel::vm;
namespace rg = game::kernel::vm_region;
namespace fm = game::kernel::vm_frame;

constexpr uint32_t rom_size = 0x200000;
uint8_t rom_byte(uint32_t offset) { return static_cast<uint8_t>((offset * 167u) ^ (offset >> 8) ^ (offset >> 16)); }

// ---- seams -------------------------------------------------------------------------------------
// heap_alloc_tagged hands out entries whose first word is a block of the asked size.
constexpr uint32_t entries = 0x80130000, blocks = 0x80140000;
struct Allocation {
    uint32_t size, flags, entry;
};
std::mutex g_mutex;
std::vector<Allocation> g_allocations;
std::vector<uint32_t> g_freed;
std::vector<std::string> g_tlb;
uint32_t g_next_block = blocks;

void test_alloc(uint8_t* rdram, kalvo_context* ctx) {
    std::lock_guard lock(g_mutex);
    const uint32_t size = static_cast<uint32_t>(ctx->r5);
    const uint32_t entry = entries + 8 * static_cast<uint32_t>(g_allocations.size());
    write_u32(rdram, entry, g_next_block);
    write_u32(rdram, entry + 4, size);
    g_next_block += (size + 15) & ~15u;
    g_allocations.push_back({size, static_cast<uint32_t>(ctx->r6), entry});
    kalvo::set_result_u32(ctx, entry);
}
void test_free(uint8_t*, kalvo_context* ctx) {
    std::lock_guard lock(g_mutex);
    g_freed.push_back(static_cast<uint32_t>(ctx->r5));
}
void noted_tlb(uint8_t* rdram, kalvo_context* ctx) {
    char line[96];
    std::snprintf(line, sizeof line, "%u %05X %08X %08X %08X", static_cast<uint32_t>(ctx->r4),
                  static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6), static_cast<uint32_t>(ctx->r7),
                  kalvo::arg_u32(rdram, ctx, 4));
    {
        std::lock_guard lock(g_mutex);
        g_tlb.push_back(line);
    }
    fh_test::call_real("fh::osMapTLB_fh", rdram, ctx);
}
// The faulted thread the OS would report: the one the test names in word 80.
void faulted_thread(uint8_t* rdram, kalvo_context* ctx) { kalvo::set_result_u32(ctx, read_u32(rdram, word_at(80))); }

class PagerTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        std::vector<uint8_t> image(rom_size);
        for (uint32_t i = 0; i < rom_size; ++i) image[i] = rom_byte(i);
        kalvo::set_rom_bytes(std::move(image));
        write_u32(rdram, vm::os_mem_size, 0x800000);
        std::lock_guard lock(g_mutex);
        g_allocations.clear();
        g_freed.clear();
        g_tlb.clear();
        g_next_block = blocks;
    }

    // Runs `body` on a main thread after the DMA thread and vm_init, with the
    // pager's threads as services.
    void run_main(kalvo_func body) {
        fh_test::ScopedSeam alloc("game::heap_alloc_tagged", test_alloc);
        fh_test::ScopedSeam free("game::heap_free", test_free);
        fh_test::ScopedSeam tlb("fh::osMapTLB_fh", noted_tlb);
        fh_test::ThreadScenario s(rdram);
        s.service(game::kernel::dma_object);
        s.service(vm::manager_thread);
        s.service(vm::loader_thread);
        m_body = body;
        s.create_thread(0, 1, 10, [](uint8_t* rdram, kalvo_context* ctx) {
            run(game::dma_create, rdram, ctx, {game::kernel::dma_object, 4});
            run(game::vm_init, rdram, ctx, {0, 0});
            if (m_body) m_body(rdram, ctx);
        });
        m_scenario = &s;
        if (m_prepare) m_prepare(s);
        ASSERT_TRUE(s.run({0}));
        m_scenario = nullptr;
    }

    uint32_t wrong_bytes(uint32_t address, uint32_t rom, uint32_t n) const {
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < n; ++i) wrong += read_u8(rdram, address + i) != rom_byte(rom + i);
        return wrong;
    }
    std::vector<uint32_t> frame_list() const {
        std::vector<uint32_t> numbers;
        for (uint32_t f = read_u32(rdram, vm::frame_list); f != 0 && numbers.size() < 30; f = read_u32(rdram, f + fm::next))
            numbers.push_back(read_u8(rdram, f + fm::number));
        return numbers;
    }

    static inline kalvo_func m_body = nullptr;
    void (*m_prepare)(fh_test::ThreadScenario&) = nullptr;
    fh_test::ThreadScenario* m_scenario = nullptr;
};

// The top 512 KiB of RAM hold code section 1 from ROM 0xC4000 whenever memory
// passes 5 MiB, mapped at 0x00400000 by TLB entry 0, which the pager then keeps
// off; at 4 MiB nothing is copied or mapped and the pager starts at slot 0.
TEST_F(PagerTest, SectionOneIsCopiedToTheTopOfRamAndMappedAt0x00400000) {
    struct Row {
        uint32_t mem_size, top;
        uint16_t first_slot;
        const char* tlb;
    };
    const Row rows[] = {
        {0x800000, 0x80780000, 1, "0 7E000 00400000 00780000 007C0000"},
        {0x500000, 0x80480000, 1, "0 7E000 00400000 00480000 004C0000"},
        {0x400000, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mem_size);
        SetUp();
        write_u32(rdram, vm::os_mem_size, row.mem_size);
        run_main(nullptr);
        EXPECT_EQ(read_u16(rdram, vm::first_slot), row.first_slot);
        EXPECT_EQ(read_u16(rdram, vm::next_slot), row.first_slot);
        if (row.top != 0) {
            EXPECT_EQ(g_tlb, std::vector<std::string>{row.tlb});
            EXPECT_EQ(wrong_bytes(row.top, 0xC4000, vm::section1_size), 0u);
            EXPECT_EQ(read_u8(rdram, row.top + vm::section1_size), 0u) << "copied past the section";
        } else {
            EXPECT_TRUE(g_tlb.empty());
            EXPECT_EQ(read_u32(rdram, 0x80380000), 0u);
        }
        // Section 1's region heads the region list; every frame is free and listed in order.
        const uint32_t s1 = vm::section1_region;
        EXPECT_EQ(read_u16(rdram, s1 + rg::first_page), 1024u);
        EXPECT_EQ(read_u16(rdram, s1 + rg::page_count), 128u);
        EXPECT_EQ(read_u32(rdram, s1 + rg::rom), 0xB00C4000u);
        EXPECT_EQ(read_u32(rdram, s1 + rg::states), vm::section1_states);
        std::vector<uint32_t> all(24);
        for (uint32_t i = 0; i < 24; ++i) all[i] = i;
        EXPECT_EQ(frame_list(), all);
        EXPECT_EQ(read_u16(rdram, vm::frames + 5 * fm::size + fm::owner), 0xFFFFu);
        EXPECT_EQ(read_u8(rdram, vm::frames + 5 * fm::size + fm::tlb_slot), 0xFFu);
        EXPECT_EQ(read_u16(rdram, vm::tlb_slots + 4 * 7), 0xFFFFu);
        EXPECT_EQ(read_u32(rdram, vm::free_queue + vornic::os_mesg_queue::valid_count), 8u) << "page-in requests";
        EXPECT_EQ(kalvo::read_s32(rdram, vm::manager_thread + 0x04), 147);
        EXPECT_EQ(kalvo::read_s32(rdram, vm::loader_thread + 0x04), 148);
        TearDown();
    }
    // The view at 0x00400000 shows the 8 MiB console's copy.
    SetUp();
    run_main(nullptr);
    EXPECT_EQ(wrong_bytes(0x00400000, 0xC4000, vm::section1_size), 0u);
    kalvo::write_u32(rdram, 0x80780000 + 0x7FFFC, 0x12345678);
    EXPECT_EQ(read_u32(rdram, 0x0047FFFC), 0x12345678u) << "the view and RAM are one memory";
}

// Regions are handed out upward from 0x00480000, each at an even page after the
// last one; each reads the ROM bytes at its offset as soon as it is created (no
// fault); freeing the last region hands its range out again, freeing an
// earlier one does not, and an address that starts no region frees nothing.
TEST_F(PagerTest, RegionsAreHandedOutUpwardAndFilledFromTheRom) {
    run_main([](uint8_t* rdram, kalvo_context* ctx) {
        struct Create {
            uint32_t size, rom;
        };
        const Create creates[] = {{0x1001, 0x100000}, {0x3000, 0x123400}, {0x100, 0x150000}};
        int n = 0;
        for (const Create& c : creates) write_u32(rdram, word_at(n++), run(game::vm_region_create, rdram, ctx, {c.size, 0, c.rom}));
        run(game::vm_region_free, rdram, ctx, {0x00486000});
        write_u32(rdram, word_at(n++), run(game::vm_region_create, rdram, ctx, {0x2000, 0, 0x160000}));
        run(game::vm_region_free, rdram, ctx, {0x00482000});
        run(game::vm_region_free, rdram, ctx, {0x00999000});
        write_u32(rdram, word_at(n++), run(game::vm_region_create, rdram, ctx, {0x10, 0, 0x170000}));
        run(game::vm_get_stats, rdram, ctx, {word_at(40)});
    });
    EXPECT_EQ(read_u32(rdram, word_at(0)), 0x00480000u);
    EXPECT_EQ(read_u32(rdram, word_at(1)), 0x00482000u) << "0x1001 bytes take 2 pages";
    EXPECT_EQ(read_u32(rdram, word_at(2)), 0x00486000u) << "3 pages, then the next even page";
    EXPECT_EQ(read_u32(rdram, word_at(3)), 0x00486000u) << "the freed last region's range";
    EXPECT_EQ(read_u32(rdram, word_at(4)), 0x00488000u) << "a freed earlier range is not reused";
    // Records of 24 bytes, the even count of state bytes and four bytes per page.
    ASSERT_EQ(g_allocations.size(), 5u);
    const uint32_t sizes[] = {24 + 2 + 8, 24 + 4 + 12, 24 + 2 + 4, 24 + 2 + 8, 24 + 2 + 4};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_allocations[i].size, sizes[i]) << i;
        EXPECT_EQ(g_allocations[i].flags, 3u) << i;
    }
    EXPECT_EQ(g_freed, (std::vector<uint32_t>{g_allocations[2].entry, g_allocations[1].entry}));
    // The live regions read their ROM bytes; their pages are marked not resident.
    EXPECT_EQ(wrong_bytes(0x00480000, 0x100000, 0x1001), 0u);
    EXPECT_EQ(wrong_bytes(0x00486000, 0x160000, 0x2000), 0u);
    EXPECT_EQ(wrong_bytes(0x00488000, 0x170000, 0x10), 0u);
    const uint32_t record = read_u32(rdram, g_allocations[0].entry);
    EXPECT_EQ(read_u32(rdram, record + rg::rom), 0x100000u);
    EXPECT_EQ(read_u32(rdram, record + rg::handle), g_allocations[0].entry);
    EXPECT_EQ(read_u32(rdram, record + rg::states), record + 24);
    EXPECT_EQ(read_u16(rdram, record + rg::page_count), 2u);
    EXPECT_EQ(read_u8(rdram, record + 24), 0xFFu);
    EXPECT_EQ(read_u8(rdram, record + 25), 0xFFu);
    // Statistics: no fault, no page-in; the bytes of section 1 and the three live regions.
    EXPECT_EQ(read_u32(rdram, word_at(40)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(41)), 0u);
    EXPECT_EQ(read_u32(rdram, word_at(40 + 7)), (128u + 2 + 2 + 1) * 0x1000);
}

// A TLB miss on a region page: the least recently used frame (0) receives the
// page from the ROM through the loader thread, one TLB entry maps the pair with
// the page on its odd side, and the faulted thread runs again. A second fault on
// the same page maps it again at once without reading.
TEST_F(PagerTest, FaultLoadsThePageIntoTheLeastRecentlyUsedFrameAndRestartsTheThread) {
    fh_test::ScopedSeam faulted("fh::__osGetCurrFaultedThread_fh", faulted_thread);
    m_prepare = [](fh_test::ThreadScenario& s) {
        for (int slot : {1, 2})
            s.create_thread(slot, 40 + slot, 11, [](uint8_t* rdram, kalvo_context*) {
                fh_test::trace(rdram, 1);
                vornic::send_console_message(rdram, fh_test::queue_at(0), 1, 0);
            });
        s.create_queue(0, 4);
        for (int slot : {1, 2}) {
            kalvo::write_u32(fh_test::console_memory(), fh_test::thread_at(slot) + 0x120, 2u << 2);
            kalvo::write_u32(fh_test::console_memory(), fh_test::thread_at(slot) + 0x124, 0x00481234);
        }
    };
    run_main([](uint8_t* rdram, kalvo_context* ctx) {
        write_u32(rdram, word_at(0), run(game::vm_region_create, rdram, ctx, {0x3000, 0, 0x40000}));
        for (int slot : {1, 2}) {
            write_u32(rdram, word_at(80), fh_test::thread_at(slot));
            vornic::send_console_message(rdram, vm::manager_queue, vm::fault_message, 1);
            vornic::receive_console_message(rdram, fh_test::queue_at(0), 0, 1);
            write_u32(rdram, word_at(10 + slot), read_u32(rdram, vm::pagein_count));
        }
    });
    ASSERT_EQ(read_u32(rdram, word_at(0)), 0x00480000u);
    EXPECT_EQ(fh_test::read_trace(rdram), (std::vector<fh_test::Step>{{41, 1}, {42, 1}}));
    EXPECT_EQ(read_u32(rdram, vm::fault_count), 2u);
    EXPECT_EQ(read_u32(rdram, word_at(11)), 1u);
    EXPECT_EQ(read_u32(rdram, word_at(12)), 1u) << "the resident page was not read again";
    EXPECT_EQ(read_u32(rdram, vm::last_fault), 0x00481234u);
    EXPECT_EQ(wrong_bytes(vm::frame_memory, 0x41000, 0x1000), 0u) << "frame 0 holds the page";
    const uint32_t record = read_u32(rdram, entries);
    EXPECT_EQ(read_u8(rdram, record + 24), 0xFFu);
    EXPECT_EQ(read_u8(rdram, record + 25), 0u) << "page 1 is resident in frame 0";
    EXPECT_EQ(read_u16(rdram, vm::frames + fm::owner), 0x481u);
    EXPECT_EQ(read_u8(rdram, vm::frames + fm::tlb_slot), 1u) << "the first slot after section 1's";
    EXPECT_EQ(read_u16(rdram, vm::tlb_slots + 4 * 1), 0x480u);
    EXPECT_EQ(read_u8(rdram, vm::tlb_slots + 4 * 1 + 2), 0xFFu);
    EXPECT_EQ(read_u8(rdram, vm::tlb_slots + 4 * 1 + 3), 0u);
    // Section 1's entry, then the pair mapped twice with 4 KiB pages, the even side empty.
    EXPECT_EQ(g_tlb, (std::vector<std::string>{"0 7E000 00400000 00780000 007C0000", "1 00000 00480000 FFFFFFFF 00106000",
                                               "1 00000 00480000 FFFFFFFF 00106000"}));
    std::vector<uint32_t> order;
    for (uint32_t i = 1; i < 24; ++i) order.push_back(i);
    order.push_back(0);
    EXPECT_EQ(frame_list(), order) << "the loaded frame is the most recently used";
}

}  // namespace
}  // namespace kernel_test
