// The console's RSP task record (64 bytes in console memory). Its sixteen words
// are stored in host order like all console-memory words, so a host pointer to a
// task in console memory can be read through this struct directly.
#pragma once

#include <cstdint>

namespace vornic {

struct OSTask {
    uint32_t type;  // 1 graphics, 2 audio
    uint32_t flags;
    uint32_t ucode_boot;
    uint32_t ucode_boot_size;
    uint32_t ucode;
    uint32_t ucode_size;
    uint32_t ucode_data;
    uint32_t ucode_data_size;
    uint32_t dram_stack;
    uint32_t dram_stack_size;
    uint32_t output_buff;
    uint32_t output_buff_size;
    uint32_t data_ptr;  // display list of a graphics task
    uint32_t data_size;
    uint32_t yield_data_ptr;
    uint32_t yield_data_size;
};
static_assert(sizeof(OSTask) == 64);

constexpr uint32_t task_type_graphics = 1;
constexpr uint32_t task_type_audio = 2;

}  // namespace vornic
