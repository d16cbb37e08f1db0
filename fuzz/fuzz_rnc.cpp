// The two RNC decoders on any packed data, called as the resource loader calls
// them: the first byte picks the method, the rest is the stream from its header
// on. The stream ends where console memory ends, so a read past it faults; the
// output block is the header's unpacked size (at most 1 MiB here, as the game's
// heap bounds it) followed by a guard that must stay untouched.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "kalvo/memory.h"
#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "kernel/kernel.h"

namespace {

constexpr uint32_t output = 0x80400000;
constexpr uint32_t max_output = 0x100000;
constexpr uint32_t guard = 64;
constexpr uint32_t header_size = 18;

uint32_t be32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* const rdram = kalvo::build_console_memory() ? kalvo::rdram_base() : nullptr;
    if (rdram == nullptr) __builtin_trap();
    if (size < 1 + header_size || size > 0x100000) return 0;
    const bool method_two = (data[0] & 1) != 0;
    const uint8_t* stream = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    const uint32_t at = kalvo::memory_map::rdram_view_end - length;
    for (uint32_t i = 0; i < length; ++i) kalvo::write_u8(rdram, at + i, stream[i]);
    const uint32_t unpacked = std::min(be32(stream + 4), max_output);
    const uint32_t packed = be32(stream + 8);
    for (uint32_t i = 0; i < guard; ++i) kalvo::write_u8(rdram, output + unpacked + i, 0xEE);

    kalvo_context ctx{};
    ctx.r4 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(method_two ? at : at + header_size)));
    ctx.r5 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(output)));
    ctx.r6 = packed;
    ctx.r7 = unpacked;
    (method_two ? game::rnc_unpack_m2 : game::rnc_unpack_m1)(rdram, &ctx);
    if (ctx.r2 != 0 && ctx.r2 != 1) __builtin_trap();
    for (uint32_t i = 0; i < guard; ++i)
        if (kalvo::read_u8(rdram, output + unpacked + i) != 0xEE) __builtin_trap();
    return 0;
}
