// The main thread's memory start-up: memory size, the heap over the cleared
// range, the worker, DMA and resource loader threads at their table priorities,
// and the pager's two threads.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_fixture.h"
#include "support/console_threads.h"
#include "support/seams.h"

namespace kernel_test {
namespace {

using kalvo::read_u32;
namespace hb = game::kernel::heap_block;
namespace hr = game::kernel::heap_record;

void four_mib(uint8_t*, kalvo_context* ctx) { kalvo::set_result_u32(ctx, 0x400000); }

class MemoryInitTest : public KernelTest {
protected:
    // Runs the start-up on a console thread, the thread kit kept above the game's
    // memory, over a heap range filled with a pattern.
    void start_up(uint32_t expected_top) {
        std::memset(kalvo::host_address(rdram, game::kernel::heap_start), 0xA5, 0x80800000 - game::kernel::heap_start);
        fh_test::ThreadScenario s(rdram, fh_test::kit_base_above_game);
        s.service(game::kernel::worker_object);
        s.service(game::kernel::dma_object);
        s.service(game::kernel::vm::manager_thread);
        s.service(game::kernel::vm::loader_thread);
        s.service(game::kernel::res::loader_thread);
        s.create_thread(0, 1, 10, [](uint8_t* rdram, kalvo_context* ctx) { run(game::heap_memory_init, rdram, ctx, {}); });
        ASSERT_TRUE(s.run({0}));
        const uint32_t start = game::kernel::heap_start;
        EXPECT_EQ(read_u32(rdram, game::kernel::mem_top), expected_top);
        EXPECT_EQ(read_u32(rdram, game::kernel::main_heap + hr::first_block), start);
        EXPECT_EQ(read_u32(rdram, start + hb::used), 32u);
        EXPECT_EQ(read_u32(rdram, start + hb::free), 0u);
        // The resource cache's four tables for 800 entries (the boot's memory word
        // is 0 here) take the bottom of the heap; the rest is one free area.
        const uint32_t tables[] = {32032, 3232, 35232, 32800};
        uint32_t block = start + 32;
        for (int i = 0; i < 4; ++i) {
            if (i > 0) block += tables[i - 1];
            EXPECT_EQ(read_u32(rdram, block + hb::used), tables[i]) << "table " << i;
        }
        const uint32_t tables_end = block + tables[3];
        EXPECT_EQ(read_u32(rdram, game::kernel::main_heap + hr::free_head), block);
        EXPECT_EQ(read_u32(rdram, game::kernel::main_heap + hr::free_tail), block);
        EXPECT_EQ(read_u32(rdram, block + hb::free), expected_top - tables_end);
        uint32_t nonzero = 0;
        for (uint32_t a = tables_end; a < expected_top; a += 4) nonzero += read_u32(rdram, a) != 0;
        EXPECT_EQ(nonzero, 0u) << "the heap was not cleared";
        EXPECT_EQ(kalvo::read_u8(rdram, expected_top), 0xA5) << "cleared past the heap's end";
        struct Thread {
            uint32_t record;
            int32_t id, priority;
        };
        for (const Thread& t : {Thread{game::kernel::worker_object, 3, worker_priority},
                                Thread{game::kernel::dma_object, 4, dma_priority},
                                Thread{game::kernel::vm::manager_thread, 99, 147},
                                Thread{game::kernel::vm::loader_thread, 98, 148},
                                Thread{game::kernel::res::loader_thread, 5, loader_priority}}) {
            SCOPED_TRACE(::testing::Message() << "thread " << t.id);
            EXPECT_EQ(kalvo::read_s32(rdram, t.record + 0x14), t.id);
            EXPECT_EQ(kalvo::read_s32(rdram, t.record + 0x04), t.priority);
            EXPECT_EQ(kalvo::read_u16(rdram, t.record + 0x10), 1u) << "not started";
        }
    }
};

TEST_F(MemoryInitTest, EightMibLeaveTheTopForCodeSectionOne) {
    start_up(0x80780000);
    EXPECT_EQ(read_u32(rdram, game::kernel::mem_size), 0x800000u);
    EXPECT_EQ(read_u32(rdram, 0x8011E000 + 32 + 32032 + 3232 + 35232 + hb::free), 0x661FE0u - 103296);
}

TEST_F(MemoryInitTest, FourMibRunToTheTop) {
    fh_test::ScopedSeam seam("kalvo::osGetMemSize_kalvo", four_mib);
    start_up(0x80400000);
    EXPECT_EQ(read_u32(rdram, game::kernel::mem_size), 0x400000u);
}

}  // namespace
}  // namespace kernel_test
