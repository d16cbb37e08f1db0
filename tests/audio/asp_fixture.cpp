/*
 * Runs audio command lists as RSP tasks and reads the results back. Setup installs the microcode
 * lookup hook that teardown clears. A run writes the list, the data segment and a task record into
 * console memory, then hands the record to the task runner. Tests then inspect DMEM or console
 * memory.
 */
#include "audio/asp_fixture.h"

#include "audio/sound.h"
#include "kalvo/rsp.h"

namespace fh_test {

void AspTest::SetUp() {
    ConsoleMemoryTest::SetUp();
    vornic::RspHooks hooks;
    hooks.get_microcode = fh::microcode_for_task;
    kalvo::set_rsp_hooks(hooks);
}

void AspTest::TearDown() { kalvo::set_rsp_hooks({}); }

void AspTest::write_list(uint32_t address, const std::vector<Cmd>& list) {
    BeWriter w(rdram, address);
    for (const Cmd& c : list) w.u32(c.w0).u32(c.w1);
}

uint32_t AspTest::run(const std::vector<Cmd>& list, int64_t data_size) {
    write_list(list_address, list);
    // A command is two 32-bit words, so three commands give 24 bytes.
    const int32_t size = data_size < 0 ? static_cast<int32_t>(8 * list.size()) : static_cast<int32_t>(data_size);
    return run_at(list_address, size);
}

uint32_t AspTest::run_at(uint32_t list, int32_t data_size) {
    // Rewritten on every run, so changes to seg take effect at the next one.
    write_audio_segment(rdram, data_segment, seg);

    BeWriter task(rdram, task_record);
    task.u32(2).u32(0).u32(0).u32(0).u32(0x80001000).u32(0).u32(data_segment).u32(0xF80);
    // The list address and its byte size are words 12 and 13 of the sixteen-word record.
    task.u32(0).u32(0).u32(0).u32(0).u32(list).u32(static_cast<uint32_t>(data_size)).u32(0).u32(0);
    const auto* record = reinterpret_cast<const vornic::OSTask*>(kalvo::host_address(rdram, task_record));
    return kalvo::run_rsp_task(rdram, record) ? 1u : 0u;
}

int16_t AspTest::dmem16(uint32_t address) const {
    return static_cast<int16_t>((dmem8(address) << 8) | dmem8(address + 1));
}
// Bytes sit reversed within each 32-bit word: address 0x5C0 is index 0x5C3. The mask wraps
// addresses at 4 KB.
uint8_t AspTest::dmem8(uint32_t address) const { return kalvo::dmem()[(address & 0xFFF) ^ 3]; }
uint32_t AspTest::dmem32(uint32_t address) const {
    // Without the unsigned casts, a low half of 0x8000 would sign-extend over the high half.
    return (static_cast<uint32_t>(static_cast<uint16_t>(dmem16(address))) << 16) |
           static_cast<uint16_t>(dmem16(address + 2));
}
void AspTest::set_dmem16(uint32_t address, int16_t v) {
    kalvo::dmem()[(address & 0xFFF) ^ 3] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
    kalvo::dmem()[((address + 1) & 0xFFF) ^ 3] = static_cast<uint8_t>(v);
}

std::vector<int16_t> AspTest::buffer(uint32_t offset, uint32_t count) const {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(dmem16(buffer_base + offset + 2 * i));
    return out;
}

std::vector<int16_t> AspTest::samples_at(uint32_t address, uint32_t count) const {
    std::vector<int16_t> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back(kalvo::read_s16(rdram, address + 2 * i));
    return out;
}

void AspTest::write_samples(uint32_t address, const std::vector<int16_t>& samples) {
    BeWriter w(rdram, address);
    for (int16_t v : samples) w.s16(v);
}

// Only builds the commands; the caller writes the samples at source. The buffers command goes
// first because it sets the offset and byte count for the load.
std::vector<Cmd> load_samples(uint32_t offset, uint32_t count_bytes, uint32_t source) {
    return {cmd(op_buffers, 0, offset, halves(0, count_bytes)), cmd(op_load, 0, 0, source)};
}

}  // namespace fh_test
