// Fixture for the resource-cache tests: the game's memory start-up run for real
// on a main thread (heap, worker, DMA and loader threads) over a patterned
// synthetic cartridge image. The test thread hands the main thread one job at a
// time and inspects console memory whenever every console thread waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel_fixture.h"
#include "support/console_threads.h"

namespace kernel_test {

constexpr uint32_t cart = 0xB0000000;  // cartridge bus address of ROM offset 0
constexpr uint32_t image_size = 4 * 1024 * 1024;
constexpr int32_t main_priority = 10;
// The console words the tests write directly lie here, above the game's memory.
constexpr uint32_t scratch = 0x80A00000;
// What the test's loads pass as their tag (a name; the cache does not read it).
constexpr uint32_t load_tag_name = 0x800A0000;

// The image's byte at a ROM offset, unless a test placed data there.
uint8_t image_byte(uint32_t offset);

// One cartridge transfer of the DMA thread, and one record as the loader thread
// received it.
struct Transfer {
    uint32_t rom, ram, size;
};
struct Arrival {
    uint32_t record, state;
    bool operator==(const Arrival&) const = default;
};

// The fields of a res_entry.
struct Entry {
    uint32_t block, size;
    int32_t refs;
    uint32_t flags, stamp, record;
};

using Job = std::function<void(uint8_t* rdram, kalvo_context* ctx)>;

class CacheTest : public KernelTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The boot's memory-size word the start-up finds (it sizes the cache).
    virtual uint32_t boot_memory_size() const { return 0x800000; }

    // Runs the job on the main thread and returns once every console thread waits
    // again (loads finished by the loader thread included).
    void on_main(Job job);
    // Starts a job and returns at the next moment every console thread waits,
    // which may be in the middle of the job; job_done tells which.
    void start_on_main(Job job);
    bool settle();
    bool job_done() const;
    // A routine called on the main thread with word arguments (the fifth and
    // later on its stack); returns v0.
    uint32_t main_call(kalvo_func fn, std::vector<uint32_t> args);

    // res_get of the data at a ROM offset: synchronous unless told otherwise.
    uint32_t get(uint32_t offset, uint32_t size, uint32_t flags = 0, bool synchronous = true, uint32_t handler = 0);
    // A plain allocation with one reference.
    uint32_t alloc(uint32_t size, uint32_t flags = 0);
    void release(uint32_t e) { main_call(game::res_release, {0, e}); }

    // Places bytes in the image (before the loads that read them).
    void place(uint32_t offset, const std::vector<uint8_t>& data);
    void install_image();
    // Changes every byte of the image (the cache must not read it again).
    void change_image();

    Entry entry(uint32_t e) const;
    uint32_t lookup(uint32_t id);
    uint32_t free_entries() const;
    uint32_t free_records() const;
    uint32_t live_entries() const;
    // heap_stats: the free bytes and the largest free area.
    std::pair<uint32_t, uint32_t> heap_free_bytes();
    std::vector<uint32_t> block_list() const;
    std::vector<Transfer> transfers() const;
    std::vector<Arrival> arrivals() const;
    // The bytes of the image from a ROM offset.
    std::vector<uint8_t> image(uint32_t offset, uint32_t n) const;

    std::unique_ptr<fh_test::ThreadScenario> m_scenario;
    std::vector<uint8_t> m_image;
};

}  // namespace kernel_test
