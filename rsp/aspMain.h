// The game's audio microcode as native code: runs one audio task's command list
// against the RSP data memory (`kalvo::dmem()`) as the task runner laid it out.
#pragma once

#include <cstdint>

namespace fh {

// Exit reasons: the list ran to its end, or it reached a jump target that the
// microcode does not have (reported on standard output).
inline constexpr uint32_t asp_exit_done = 1;
inline constexpr uint32_t asp_exit_unhandled = 3;

// A `vornic::RspMicrocode`. Reads the task's list address and size from the task
// record in DMEM once, before the first command. Only the "SP Task Thread" runs
// it; it is not reentrant (one DMEM for the whole program).
uint32_t aspMain(uint8_t* rdram, uint32_t ucode_address);

}  // namespace fh
