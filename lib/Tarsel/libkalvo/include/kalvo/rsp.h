// The RSP microcode runner: lays out the RSP's data memory for a non-graphics
// task and runs the host's native translation of the task's microcode.
#pragma once

#include <cstdint>

#include "events/hooks.h"

namespace kalvo {

constexpr uint32_t dmem_size = 4096;
constexpr uint32_t dmem_task_offset = 0xFC0;
constexpr uint32_t dmem_data_bytes = 0xF80;

// The RSP's data memory, in the console word layout (bytes at A xor 3, half-
// words at A xor 2). Translated microcodes work in it directly.
uint8_t* dmem();

void set_rsp_hooks(const vornic::RspHooks& hooks);
// Fills the reciprocal and inverse-square-root tables once; idempotent.
void init_rsp_tables();
const uint16_t* rsp_reciprocal_table();
const uint16_t* rsp_inverse_sqrt_table();

// Runs one task; true when its microcode ran and ended normally.
bool run_rsp_task(uint8_t* rdram, const vornic::OSTask* task);

}  // namespace kalvo
