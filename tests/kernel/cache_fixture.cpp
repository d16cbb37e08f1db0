/*
 * Runs the resource cache on simulated console threads and records what those threads do with the
 * cartridge. The test thread stores a job in g_job and posts to a one-message queue; the main
 * console thread wakes, runs the job and sets g_job_done, while the test thread waits for the
 * console threads to go idle. Two seams wrap the transfer and receive routines and fill logs
 * shared under g_log_mutex. The image, boot memory size and seams must be in place before the
 * threads start, and the threads must end before the seams go.
 */
#include "cache_fixture.h"

#include <atomic>

#include "kalvo/pi.h"
#include "kalvo/sections.h"
#include "queues/queues.h"
#include "support/seams.h"

namespace kernel_test {

namespace {

using fh_test::queue_at;
using fh_test::word_at;
using kalvo::read_u32;
namespace rs = game::kernel::res;
namespace re = game::kernel::res_entry;
namespace rr = game::kernel::res_record;
namespace lh = game::kernel::list_header;

constexpr int command_queue = 0;
// Any other value makes the main thread run g_job; start_on_main posts 1.
constexpr uint32_t quit_message = 2;

std::mutex g_log_mutex;
std::vector<Transfer> g_transfers;
std::vector<Arrival> g_arrivals;
Job g_job;
std::atomic<bool> g_job_done{false};

void logging_transfer(uint8_t* rdram, kalvo_context* ctx) {
    {
        // The scope ends before the real transfer starts, so a thread that blocks in there does
        // not hold the log.
        std::lock_guard lock(g_log_mutex);
        g_transfers.push_back({static_cast<uint32_t>(ctx->r5), static_cast<uint32_t>(ctx->r6),
                               static_cast<uint32_t>(ctx->r7)});
    }
    fh_test::call_real("fh::osPiRawStartDma_fh", rdram, ctx);
}

// Notes every record the loader thread receives, with its state on arrival.
void logging_receive(uint8_t* rdram, kalvo_context* ctx) {
    // Read before the real call, which may overwrite the argument registers.
    const uint32_t queue = static_cast<uint32_t>(ctx->r4), slot = static_cast<uint32_t>(ctx->r5);
    fh_test::call_real("vornic::osRecvMesg_kalvo", rdram, ctx);
    // With slot 0 the receiver discards the message, so there is nothing to look at.
    if (queue != rs::loader_queue || slot == 0) return;
    const uint32_t m = read_u32(rdram, slot);
    // 0 and 1 are not taken as record addresses, so no state is read through them.
    if (m < 2) return;
    std::lock_guard lock(g_log_mutex);
    g_arrivals.push_back({m, read_u32(rdram, m + rr::state)});
}

std::unique_ptr<fh_test::ScopedSeam> g_transfer_seam;
std::unique_ptr<fh_test::ScopedSeam> g_receive_seam;

// The game's main thread: the memory start-up, then the test's jobs one by one.
void main_thread(uint8_t* rdram, kalvo_context* ctx) {
    run(game::heap_memory_init, rdram, ctx, {});
    for (;;) {
        // The blocking receive parks the thread between jobs, which lets settle return.
        vornic::receive_console_message(rdram, queue_at(command_queue), word_at(0), 1);
        if (read_u32(rdram, word_at(0)) == quit_message) return;
        g_job(rdram, ctx);
        g_job_done.store(true);
    }
}

}  // namespace

// The product's low byte repeats every 256 bytes, so the shifts tell distant blocks apart: offset
// 0 gives 0x5A, offset 1 gives 0x83 ^ 0x5A = 0xD9, and offset 512 gives 0x00 ^ 1 ^ 0x5A = 0x5B.
uint8_t image_byte(uint32_t offset) {
    return static_cast<uint8_t>((offset * 131u) ^ (offset >> 9) ^ (offset >> 17) ^ 0x5A);
}

void CacheTest::SetUp() {
    KernelTest::SetUp();
    kalvo::write_u32(rdram, game::kernel::boot_memory_size, boot_memory_size());
    m_image.resize(image_size);
    for (uint32_t i = 0; i < image_size; ++i) m_image[i] = image_byte(i);
    install_image();
    {
        // The logs are globals and outlast each fixture object.
        std::lock_guard lock(g_log_mutex);
        g_transfers.clear();
        g_arrivals.clear();
    }
    g_transfer_seam = std::make_unique<fh_test::ScopedSeam>("fh::osPiRawStartDma_fh", logging_transfer);
    g_receive_seam = std::make_unique<fh_test::ScopedSeam>("vornic::osRecvMesg_kalvo", logging_receive);
    m_scenario = std::make_unique<fh_test::ThreadScenario>(rdram, fh_test::kit_base_above_game);
    m_scenario->service(game::kernel::worker_object);
    m_scenario->service(game::kernel::dma_object);
    m_scenario->service(rs::loader_thread);
    m_scenario->service(game::kernel::vm::manager_thread);
    m_scenario->service(game::kernel::vm::loader_thread);
    m_scenario->create_queue(command_queue, 1);
    m_scenario->create_thread(0, 1, main_priority, main_thread);
    m_scenario->start({0});
    ASSERT_TRUE(settle()) << "the memory start-up did not finish";
    // The start-up reads code section 1 from the cartridge; the tests count
    // only the cache's own transfers.
    std::lock_guard lock(g_log_mutex);
    // g_arrivals is left alone, so records received during the start-up stay in it.
    g_transfers.clear();
}

void CacheTest::TearDown() {
    if (m_scenario) {
        vornic::post_message_from_host(queue_at(command_queue), quit_message, false, false);
        EXPECT_TRUE(m_scenario->finish());
        m_scenario.reset();
    }
    // Only now, with the console threads finished, can the wrappers be removed.
    g_receive_seam.reset();
    g_transfer_seam.reset();
    // Drops whatever the last job captured from its test.
    g_job = nullptr;
}

void CacheTest::start_on_main(Job job) {
    g_job = std::move(job);
    // Cleared before the post; clearing it afterwards could wipe out the mark of a job that had
    // already finished.
    g_job_done.store(false);
    vornic::post_message_from_host(queue_at(command_queue), 1, false, false);
}

bool CacheTest::settle() { return m_scenario->wait_idle(); }

bool CacheTest::job_done() const { return g_job_done.load(); }

void CacheTest::on_main(Job job) {
    start_on_main(std::move(job));
    ASSERT_TRUE(settle());
    ASSERT_TRUE(job_done()) << "the job still waits";
}

uint32_t CacheTest::main_call(kalvo_func fn, std::vector<uint32_t> args) {
    uint32_t result = 0;
    on_main([&](uint8_t* rdram, kalvo_context* ctx) {
        constexpr uint32_t frame = 0x40;
        uint32_t sp = kalvo::open_frame(ctx, frame);
        for (unsigned n = 0; n < args.size(); ++n) {
            // Registers are 64 bits wide and hold a word sign-extended: 0x80A00000 becomes
            // 0xFFFFFFFF80A00000. Later arguments go at sp + 4n, so the fifth lies at sp + 16, and
            // the 0x40-byte frame has room for 16 words in all.
            if (n < 4) ctx->r[4 + n] = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(args[n])));
            else kalvo::write_u32(rdram, sp + 4 * n, args[n]);
        }
        fn(rdram, ctx);
        kalvo::close_frame(ctx, frame);
        result = static_cast<uint32_t>(ctx->r2);
    });
    return result;
}

uint32_t CacheTest::get(uint32_t offset, uint32_t size, uint32_t flags, bool synchronous, uint32_t handler) {
    // Eight words: flags is the last in a register, handler goes to sp + 20 and the synchronous
    // flag to sp + 28.
    return main_call(game::res_get, {0, cart + offset, size, flags, 0, handler, load_tag_name, synchronous ? 1u : 0u});
}

uint32_t CacheTest::alloc(uint32_t size, uint32_t flags) {
    return main_call(game::heap_alloc_tagged, {0, size, flags, load_tag_name});
}

void CacheTest::place(uint32_t offset, const std::vector<uint8_t>& data) {
    // The image does not grow, so offset plus the data's size must stay within image_size.
    std::copy(data.begin(), data.end(), m_image.begin() + offset);
    install_image();
}

void CacheTest::install_image() { kalvo::set_rom_bytes(m_image); }

void CacheTest::change_image() {
    // A complement differs from every byte value, such as 0x5A to 0xA5. m_image changes too, so
    // take expected bytes from image() beforehand.
    for (uint8_t& b : m_image) b = static_cast<uint8_t>(~b);
    install_image();
}

Entry CacheTest::entry(uint32_t e) const {
    return {read_u32(rdram, e + re::block), read_u32(rdram, e + re::size), kalvo::read_s32(rdram, e + re::refs),
            read_u32(rdram, e + re::flags), read_u32(rdram, e + re::stamp), read_u32(rdram, e + re::record)};
}

// Uses call rather than main_call, so no job is posted.
uint32_t CacheTest::lookup(uint32_t id) { return call(game::res_hash_lookup, {id}).v0; }

uint32_t CacheTest::free_entries() const { return read_u32(rdram, rs::free_entry_count); }
uint32_t CacheTest::free_records() const { return read_u32(rdram, rs::free_records + lh::count); }
uint32_t CacheTest::live_entries() const { return read_u32(rdram, rs::lru_list + lh::count); }

std::pair<uint32_t, uint32_t> CacheTest::heap_free_bytes() {
    call(game::heap_stats, {game::kernel::main_heap, scratch, scratch + 4});
    return {read_u32(rdram, scratch), read_u32(rdram, scratch + 4)};
}

std::vector<uint32_t> CacheTest::block_list() const {
    std::vector<uint32_t> out;
    // The size limit ends the walk at 4097 entries if the links form a loop.
    for (uint32_t e = read_u32(rdram, rs::block_list + lh::head); e != 0 && out.size() <= 4096;
         e = read_u32(rdram, e + re::block_next))
        out.push_back(e);
    return out;
}

std::vector<Transfer> CacheTest::transfers() const {
    // The copy is made while the lock is held, so the caller can read it freely.
    std::lock_guard lock(g_log_mutex);
    return g_transfers;
}

std::vector<Arrival> CacheTest::arrivals() const {
    std::lock_guard lock(g_log_mutex);
    return g_arrivals;
}

std::vector<uint8_t> CacheTest::image(uint32_t offset, uint32_t n) const {
    return std::vector<uint8_t>(m_image.begin() + offset, m_image.begin() + offset + n);
}

}  // namespace kernel_test
