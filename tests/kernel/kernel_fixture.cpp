/*
 * Prepares console memory for kernel tests and calls kernel routines in two ways. SetUp writes the
 * thread priorities and registers the host functions behind the console entry addresses, so both
 * are in place before a test body runs. KernelTest::call goes through a new GameCaller each time,
 * while run works on the context of a console thread that is already running.
 */
#include "kernel_fixture.h"

#include "kalvo/sections.h"

namespace kernel_test {

void KernelTest::SetUp() {
    fh_test::ConsoleMemoryTest::SetUp();
    set_priority(game::kernel::priority::worker, worker_priority);
    set_priority(game::kernel::priority::worker_raised, worker_raised_priority);
    set_priority(game::kernel::priority::dma, dma_priority);
    set_priority(game::kernel::priority::res_loader, loader_priority);
    kalvo::add_function_lookup(game::kernel::worker_thread_entry, game::worker_thread);
    kalvo::add_function_lookup(game::kernel::dma_thread_entry, game::dma_thread);
    kalvo::add_function_lookup(game::kernel::sched::thread_entry, game::sched_thread);
    kalvo::add_function_lookup(game::kernel::vm::manager_entry, game::vm_manager_thread);
    kalvo::add_function_lookup(game::kernel::vm::loader_entry, game::vm_loader_thread);
    kalvo::add_function_lookup(game::kernel::res_loader_thread_entry, game::res_loader_thread);
    kalvo::add_function_lookup(game::kernel::res_unpack_job_entry, game::res_unpack_job);
}

// The entry is a byte offset into the table, not an index.
void KernelTest::set_priority(uint32_t entry, int32_t priority) {
    kalvo::write_u32(rdram, game::kernel::thread_priority_table + entry, static_cast<uint32_t>(priority));
}

fh_test::CallResult KernelTest::call(kalvo_func fn, std::initializer_list<uint32_t> args) {
    fh_test::GameCaller caller(rdram);
    return caller.call(fn, args);
}

std::vector<uint8_t> KernelTest::bytes(uint32_t address, uint32_t n) const {
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i) v[i] = kalvo::read_u8(rdram, address + i);
    return v;
}

void KernelTest::put_bytes(uint32_t address, const std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) kalvo::write_u8(rdram, address + static_cast<uint32_t>(i), data[i]);
}

uint32_t run(kalvo_func fn, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args) {
    // Sixteen words, so at most 16 arguments fit; the fifth goes to sp + 16, above the space the
    // MIPS convention reserves for the first four.
    constexpr uint32_t frame = 0x40;
    uint32_t sp = kalvo::open_frame(ctx, frame);
    unsigned n = 0;
    for (uint32_t a : args) {
        // Registers r4 to r7 hold words sign-extended to 64 bits: 0x80100000 becomes
        // 0xFFFFFFFF80100000.
        if (n < 4) ctx->r[4 + n] = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(a)));
        else kalvo::write_u32(rdram, sp + 4 * n, a);
        ++n;
    }
    fn(rdram, ctx);
    kalvo::close_frame(ctx, frame);
    return static_cast<uint32_t>(ctx->r2);
}

}  // namespace kernel_test
