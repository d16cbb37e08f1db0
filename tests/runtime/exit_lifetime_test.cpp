// Console threads are never joined: when the host's main returns, the game may
// still be running on them while the process's static destructors run. What
// such a thread reaches (the function lookup, the task queues, the save buffer)
// must outlive those destructors. Each case registers an at-exit check before
// the runtime state it uses is first touched, so the check runs after every
// destructor that state could have, as a late console thread would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "events/event_threads.h"
#include "kalvo/game.h"
#include "kalvo/memory.h"
#include "kalvo/pi.h"
#include "kalvo/runtime.h"
#include "kalvo/save.h"
#include "kalvo/sections.h"
#include "support/cartridge.h"
#include "support/console_memory.h"

namespace exit_lifetime_test {

using ::testing::ExitedWithCode;

void marker(uint8_t*, kalvo_context* ctx) { ctx->r2 = 0x5A; }

kalvo::SectionFunction g_functions[1] = {{marker, 0x10, 0x20}};
kalvo::CodeSection g_sections[1] = {{0x1000, 0x00200400, 0x100, g_functions, 1, nullptr, 0, 0, 0}};

void lookup_at_exit() {
    if (kalvo::get_function(0x00200410) != marker) _exit(2);
}

void game_calls_through_the_lookup_during_exit() {
    std::atexit(lookup_at_exit);
    kalvo::register_code_sections({g_sections, 1, 1}, {nullptr, 0});
    kalvo::reset_code_sections();
    kalvo::load_code_sections(0x1000, 0x00200400, 0x100);
    std::exit(0);
}

// An audio task record outside console memory: the task queue only keeps its address.
vornic::OSTask g_task{};

void task_at_exit() {
    g_task.type = vornic::task_type_audio;
    // Console address 0x80000000 is the first byte after the base it is given.
    vornic::enqueue_rsp_task(reinterpret_cast<uint8_t*>(&g_task), 0x80000000u);
}

void game_submits_a_task_during_exit() {
    std::atexit(task_at_exit);
    vornic::queue_placeholder_frame(0x80700000);
    std::exit(0);
}

fh_test::TempFolder* g_data = nullptr;

void save_at_exit() {
    const uint8_t byte = 0x42;
    kalvo::save_write_bytes(&byte, 0, 1);
    // The child leaves through exit, which never runs the folder's destructor.
    std::filesystem::remove_all(g_data->path());
}

void game_writes_its_save_during_exit() {
    std::atexit(save_at_exit);
    g_data = new fh_test::TempFolder;
    kalvo::set_data_folder(g_data->path());
    kalvo::set_save_type(static_cast<uint32_t>(kalvo::SaveKind::eeprom_4k));
    kalvo::prepare_save_memory("exit.lifetime");
    std::exit(0);
}

void paging_at_exit() {
    if (!kalvo::commit_rdram_pages(0x00520000, 0x10000)) _exit(2);
}

void game_pages_in_during_exit() {
    std::atexit(paging_at_exit);
    fh_test::console_memory();
    if (!kalvo::commit_rdram_pages(0x00500000, 0x10000)) _exit(3);
    std::exit(0);
}

// The ROM image is a namespace-scope object, destroyed late in the exit, so no
// at-exit check can come after it: a thread that keeps reading the ROM, as the
// game's DMA thread does, runs through the whole exit instead.
void game_reads_the_rom_during_exit() {
    kalvo::set_rom_bytes(std::vector<uint8_t>(0x10000, 0xAB));
    uint8_t* rdram = fh_test::console_memory();
    static std::atomic<bool> reading{false};
    std::thread([rdram] {
        for (;;) {
            kalvo::read_rom(rdram, 0x80010000, 0x10000000, 0x10000);
            reading.store(true);
        }
    }).detach();
    while (!reading.load()) std::this_thread::yield();
    std::exit(0);
}

TEST(ExitLifetimeDeathTest, StateThatConsoleThreadsReachOutlivesStaticDestruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(game_calls_through_the_lookup_during_exit(), ExitedWithCode(0), "");
    EXPECT_EXIT(game_submits_a_task_during_exit(), ExitedWithCode(0), "");
    EXPECT_EXIT(game_writes_its_save_during_exit(), ExitedWithCode(0), "");
    EXPECT_EXIT(game_pages_in_during_exit(), ExitedWithCode(0), "");
    EXPECT_EXIT(game_reads_the_rom_during_exit(), ExitedWithCode(0), "");
}

}  // namespace
