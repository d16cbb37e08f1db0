/*
 * Runs RSP tasks with host microcode functions supplied through hooks. For each task it fills the
 * shared DMEM buffer with the task record and the microcode's data, then calls the function and
 * judges its exit reason. The lookup tables hold zeros until init_rsp_tables has run.
 */
#include "kalvo/rsp.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "kalvo/runtime.h"

namespace kalvo {

namespace {
alignas(16) uint8_t g_dmem[dmem_size];
uint16_t g_reciprocal[512];
uint16_t g_inverse_sqrt[512];
vornic::RspHooks g_rsp_hooks;
}  // namespace

uint8_t* dmem() { return g_dmem; }

void set_rsp_hooks(const vornic::RspHooks& hooks) { g_rsp_hooks = hooks; }

void init_rsp_tables() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Set by hand because the formula gives 131072 for j = 0, which would truncate to 0 in 16
        // bits.
        g_reciprocal[0] = 0xFFFF;
        for (uint64_t j = 1; j < 512; ++j)
            g_reciprocal[j] = static_cast<uint16_t>((((1ull << 34) / (512 + j)) + 1) >> 8);
        for (uint64_t i = 0; i < 512; ++i) {
            // Finds the largest b with a * b * b below 2^44. For i = 0, a is 512 and b ends at
            // 185363; halved that is 92681, whose low 16 bits are 0x6A09.
            uint64_t a = (512 + i) >> (i % 2);
            uint64_t b = 1ull << 17;
            while (a * (b + 1) * (b + 1) < (1ull << 44)) ++b;
            g_inverse_sqrt[i] = static_cast<uint16_t>(b >> 1);
        }
    });
}

const uint16_t* rsp_reciprocal_table() { return g_reciprocal; }
const uint16_t* rsp_inverse_sqrt_table() { return g_inverse_sqrt; }

bool run_rsp_task(uint8_t* rdram, const vornic::OSTask* task) {
    vornic::RspMicrocode microcode = g_rsp_hooks.get_microcode ? g_rsp_hooks.get_microcode(task) : nullptr;
    if (!microcode) {
        std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", task->type);
        return false;
    }
    // The record's words and console memory's words share one layout, so both
    // copies keep DMEM word k equal to the console word at the same offset.
    std::memcpy(g_dmem + dmem_task_offset, task, sizeof(vornic::OSTask));
    // Keeps the low 24 address bits, rounded down to 8 bytes; the 0x80000000 base is put back for
    // host_address.
    uint32_t physical = task->ucode_data & 0x00FFFFF8u;
    std::memcpy(g_dmem, host_address(rdram, 0x80000000u | physical), dmem_data_bytes);
    uint32_t reason = microcode(rdram, task->ucode);
    if (reason == 1) return true;
    std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", task->type, static_cast<int>(reason));
    return false;
}

}  // namespace kalvo
