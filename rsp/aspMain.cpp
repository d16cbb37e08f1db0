#include "rsp/aspMain.h"

#include <array>
#include <cstdio>
#include <iterator>

#include "kalvo/rsp.h"
#include "rsp/asp.h"

namespace fh {

namespace {

using namespace asp;

// The source line of the opcode dispatch, which the unhandled-target report names.
constexpr int dispatch_line = 112;

// A chain of commands that skip the block check can only run past the list into
// whatever DMEM holds; after a whole DMEM's worth of them it would never end.
constexpr uint32_t runaway_chain = dmem_bytes / 8;

// The scalar working values the failure report prints (the others stay 0).
struct Registers {
    uint32_t w0 = 0, w1 = 0;  // r26, r25
    int32_t remaining = 0;    // r27
    uint32_t position = 0;    // r28
    uint32_t block = 0;       // r29
    int32_t block_left = 0;   // r30
};

uint32_t report_unhandled(const Task& t, const Registers& regs, uint32_t entry) {
    uint32_t r[32] = {};
    r[25] = regs.w1;
    r[26] = regs.w0;
    r[27] = static_cast<uint32_t>(regs.remaining);
    r[28] = regs.position;
    r[29] = regs.block;
    r[30] = static_cast<uint32_t>(regs.block_left);
    r[31] = t.dma_return;
    std::printf("Unhandled jump target 0x%04X in microcode aspMain, coming from [%s:%d]\n", entry, "rsp/aspMain.cpp",
                dispatch_line);
    std::printf("Register dump: r0  = %08X r1  = %08X r2  = %08X r3  = %08X r4  = %08X r5  = %08X r6  = %08X r7  = %08X\n"
                "               r8  = %08X r9  = %08X r10 = %08X r11 = %08X r12 = %08X r13 = %08X r14 = %08X r15 = %08X\n"
                "               r16 = %08X r17 = %08X r18 = %08X r19 = %08X r20 = %08X r21 = %08X r22 = %08X r23 = %08X\n"
                "               r24 = %08X r25 = %08X r26 = %08X r27 = %08X r28 = %08X r29 = %08X r30 = %08X r31 = %08X\n",
                r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13], r[14], r[15], r[16],
                r[17], r[18], r[19], r[20], r[21], r[22], r[23], r[24], r[25], r[26], r[27], r[28], r[29], r[30], r[31]);
    return asp_exit_unhandled;
}

// Loads the next block of the list (at most 40 commands) from the list position.
void load_block(Task& t, Registers& regs) {
    const uint32_t n = regs.remaining <= 0 ? 0 : std::min<uint32_t>(static_cast<uint32_t>(regs.remaining), command_block_bytes);
    if (n != 0) dma_read(t, regs.position, command_block, n);
    t.dma_return = entry::fetch_reset_segment;  // a block load returns into the fetch loop
    regs.block = command_block;
    regs.block_left = static_cast<int32_t>(n);
}

using Handler = void (*)(Task&, uint32_t, uint32_t);

// The handlers of the opcode 0-15 jump-table entries, and the entries that only
// continue the fetch loop.
constexpr struct {
    uint32_t entry;
    Handler handler;
} handler_entries[] = {
    {entry::adpcm, adpcm_decode},       {entry::clear, clear_buffer},     {entry::envmix, envelope_mix},
    {entry::load_buffer, load_buffer},  {entry::resample, resample},      {entry::save_buffer, save_buffer},
    {entry::set_segment, set_segment},  {entry::set_buffers, set_buffers}, {entry::set_volume, set_volume},
    {entry::dmem_move, dmem_move},      {entry::load_codebook, load_codebook}, {entry::mix, mix},
    {entry::interleave, interleave},    {entry::pole_filter, pole_filter}, {entry::set_loop, set_loop},
    {0x1118, nullptr}, {0x1240, nullptr}, {0x1280, nullptr}, {0x12BC, nullptr},
    {0x16F8, nullptr}, {0x1868, nullptr}, {0x1B24, nullptr}, {0x1E10, nullptr},
};
constexpr uint8_t not_an_entry = 0xFF;

// Row of handler_entries by the low 12 bits of an entry value (entries are
// 0x1000-0x1FFF), so a command finds its handler with one look-up.
constexpr std::array<uint8_t, 4096> entry_rows = [] {
    std::array<uint8_t, 4096> rows{};
    for (uint8_t& r : rows) r = not_an_entry;
    for (uint8_t i = 0; i < std::size(handler_entries); ++i) rows[handler_entries[i].entry & 0xFFF] = i;
    return rows;
}();

}  // namespace

uint32_t aspMain(uint8_t* rdram, uint32_t) {
    Task t{rdram, Dmem(kalvo::dmem())};
    Registers regs;
    regs.position = t.dmem.u32(task_data_ptr);
    regs.remaining = static_cast<int32_t>(t.dmem.u32(task_data_size));  // a negative size runs like 0
    load_block(t, regs);
    t.dmem.set_u32(segment_table, 0);

    uint32_t chain = 0;
    for (;;) {
        regs.w0 = t.dmem.u32(regs.block);
        regs.w1 = t.dmem.u32(regs.block + 4);
        // Wrapping arithmetic: a runaway list must not overflow the counters.
        regs.position += 8;
        regs.remaining = static_cast<int32_t>(static_cast<uint32_t>(regs.remaining) - 8);
        regs.block = (regs.block + 8) & dmem_mask;
        regs.block_left = static_cast<int32_t>(static_cast<uint32_t>(regs.block_left) - 8);

        const uint32_t opcode = (regs.w0 >> 24) & 0x7F;
        const int16_t raw = t.dmem.s16(jump_table + 2 * opcode);
        const uint32_t raw_entry = static_cast<uint32_t>(static_cast<int32_t>(raw));
        const uint32_t entry_value = (static_cast<uint32_t>(raw) & 0xFFF) | 0x1000;

        if (opcode < 16 && (entry_value == entry::fetch_next || entry_value == entry::fetch_reset_segment)) {
            if (entry_value == entry::fetch_reset_segment) t.dmem.set_u32(segment_table, 0);
            if (++chain >= runaway_chain) {
                std::printf("Command list of microcode aspMain runs on past its end; task stopped\n");
                return asp_exit_unhandled;
            }
            continue;
        }
        chain = 0;
        const uint8_t row = opcode < 16 ? entry_rows[entry_value & 0xFFF] : not_an_entry;
        if (row == not_an_entry) return report_unhandled(t, regs, raw_entry);
        if (const Handler handler = handler_entries[row].handler) {
            t.entry = entry_value;
            handler(t, regs.w0, regs.w1);
        }

        if (regs.block_left > 0) continue;
        if (regs.remaining <= 0) return asp_exit_done;
        load_block(t, regs);
    }
}

}  // namespace fh
