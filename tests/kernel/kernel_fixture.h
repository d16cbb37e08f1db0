// Fixture for the kernel tests: clean console memory holding the words of the
// game's data the kernel reads (the thread priority table and the frame
// counter), the service threads' entries and the unpacking load handler reachable
// by console address, and
// calls of kernel routines from the test thread or from scenario threads.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kalvo/runtime.h"
#include "kernel/kernel.h"
#include "support/console_memory.h"

namespace kernel_test {

// Priorities the fixture writes into the game's priority table.
inline constexpr int32_t worker_priority = 2;
inline constexpr int32_t worker_raised_priority = 9;
inline constexpr int32_t dma_priority = 3;
inline constexpr int32_t loader_priority = 7;

class KernelTest : public fh_test::ConsoleMemoryTest {
protected:
    void SetUp() override;
    void set_priority(uint32_t entry, int32_t priority);

    // A routine called from the test thread, for routines that never switch threads.
    fh_test::CallResult call(kalvo_func fn, std::initializer_list<uint32_t> args = {});
    std::vector<uint8_t> bytes(uint32_t address, uint32_t n) const;
    void put_bytes(uint32_t address, const std::vector<uint8_t>& data);
};

// Calls a kernel routine from a console thread with word arguments (the fifth
// and later on the console stack); returns v0.
uint32_t run(kalvo_func fn, uint8_t* rdram, kalvo_context* ctx, std::initializer_list<uint32_t> args);

}  // namespace kernel_test
