// Small helpers the resource cache's files share: the heap lock and the flag
// word of an entry.
#pragma once

#include <cstdint>

#include "kernel/calls.h"
#include "kernel/kernel.h"

namespace game::kernel {

inline void heap_lock_take(uint8_t* rdram, kalvo_context* ctx) { call(counting_lock_take, rdram, ctx, {res::heap_lock}); }
inline void heap_lock_release(uint8_t* rdram, kalvo_context* ctx) {
    call(counting_lock_release, rdram, ctx, {res::heap_lock});
}

inline uint32_t entry_flags(uint8_t* rdram, uint32_t e) { return kalvo::read_u32(rdram, e + res_entry::flags); }
inline void set_entry_flags(uint8_t* rdram, uint32_t e, uint32_t bits) {
    kalvo::write_u32(rdram, e + res_entry::flags, entry_flags(rdram, e) | bits);
}
inline void clear_entry_flags(uint8_t* rdram, uint32_t e, uint32_t bits) {
    kalvo::write_u32(rdram, e + res_entry::flags, entry_flags(rdram, e) & ~bits);
}

}  // namespace game::kernel
