// Test kit of the audio microcode: a synthetic data segment and command lists
// written into console memory, tasks run through the runtime's RSP task runner,
// and readers of the data memory afterwards.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/audio_data.h"
#include "support/console_memory.h"

namespace fh_test {

// One audio command, its two words.
struct Cmd {
    uint32_t w0;
    uint32_t w1;
};

// Command builders: opcode, flags byte, the low half of w0, and w1.
inline Cmd cmd(uint32_t opcode, uint32_t flags, uint32_t low, uint32_t w1) {
    return {(opcode << 24) | ((flags & 0xFF) << 16) | (low & 0xFFFF), w1};
}
inline uint32_t halves(uint32_t high, uint32_t low) { return ((high & 0xFFFF) << 16) | (low & 0xFFFF); }

enum Op : uint32_t {
    op_noop = 0, op_adpcm = 1, op_clear = 2, op_envmix = 3, op_load = 4, op_resample = 5, op_save = 6,
    op_segment = 7, op_buffers = 8, op_volume = 9, op_move = 10, op_codebook = 11, op_mix = 12,
    op_interleave = 13, op_pole = 14, op_loop = 15,
};
inline constexpr uint32_t f_init = 1, f_loop = 2, f_volume = 4, f_aux = 8;

// Offsets from the sample-buffer base (DMEM 0x5C0) as the commands give them.
inline constexpr uint32_t buffer_base = 0x5C0;

class AspTest : public ConsoleMemoryTest {
protected:
    static constexpr uint32_t data_segment = 0x80100000;  // the task's microcode data
    static constexpr uint32_t task_record = 0x80040000;
    static constexpr uint32_t list_address = 0x80050000;
    static constexpr uint32_t state_address = 0x80060000;  // state records
    static constexpr uint32_t sample_address = 0x80070000;  // sample data in console memory

    void SetUp() override;
    void TearDown() override;

    // The data segment's values, written before each run (tests change them first).
    using Segment = AudioSegment;
    Segment seg;

    // Writes the data segment, the list and the task record, and runs the task.
    // `data_size` < 0 uses the list's own length.
    uint32_t run(const std::vector<Cmd>& list, int64_t data_size = -1);
    // Same, with the list already in console memory.
    uint32_t run_at(uint32_t list, int32_t data_size);
    void write_list(uint32_t address, const std::vector<Cmd>& list);

    // DMEM after the run, by DMEM address (big-endian values).
    int16_t dmem16(uint32_t address) const;
    uint8_t dmem8(uint32_t address) const;
    uint32_t dmem32(uint32_t address) const;
    void set_dmem16(uint32_t address, int16_t v);
    // Eight samples of a buffer, by its offset from the buffer base.
    std::vector<int16_t> buffer(uint32_t offset, uint32_t count = 8) const;

    // Console memory readers and writers by console address.
    std::vector<int16_t> samples_at(uint32_t address, uint32_t count) const;
    void write_samples(uint32_t address, const std::vector<int16_t>& samples);
};

// Set-buffers and load commands that put samples into a DMEM buffer: the samples
// are written to console memory at `source` first.
std::vector<Cmd> load_samples(uint32_t offset, uint32_t count_bytes, uint32_t source);

}  // namespace fh_test
