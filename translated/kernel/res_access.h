// Small helpers the resource cache's files share: the heap lock, the flag word
// of an entry and the state word of a record.
#pragma once

#include <cstdint>

#include "kernel/calls.h"
#include "kernel/kernel.h"

namespace game::kernel {

inline void heap_lock_take(uint8_t* rdram, kalvo_context* ctx) { call(counting_lock_take, rdram, ctx, {res::heap_lock}); }
inline void heap_lock_release(uint8_t* rdram, kalvo_context* ctx) {
    call(counting_lock_release, rdram, ctx, {res::heap_lock});
}
// The way out of a routine that holds the heap lock: release it, result in v0.
inline void release_with_result(uint8_t* rdram, kalvo_context* ctx, uint32_t result) {
    heap_lock_release(rdram, ctx);
    kalvo::set_result_u32(ctx, result);
}
// One routine of the "held" kind called under the lock; returns its v0.
inline uint32_t call_locked(kalvo_func routine, uint8_t* rdram, kalvo_context* ctx,
                            std::initializer_list<uint32_t> args) {
    heap_lock_take(rdram, ctx);
    const uint32_t result = call(routine, rdram, ctx, args);
    heap_lock_release(rdram, ctx);
    return result;
}

inline uint32_t entry_flags(uint8_t* rdram, uint32_t e) { return kalvo::read_u32(rdram, e + res_entry::flags); }
inline void set_entry_flags(uint8_t* rdram, uint32_t e, uint32_t bits) {
    kalvo::write_u32(rdram, e + res_entry::flags, entry_flags(rdram, e) | bits);
}
inline void clear_entry_flags(uint8_t* rdram, uint32_t e, uint32_t bits) {
    kalvo::write_u32(rdram, e + res_entry::flags, entry_flags(rdram, e) & ~bits);
}

inline void set_record_state(uint8_t* rdram, uint32_t r, uint32_t bits) {
    kalvo::write_u32(rdram, r + res_record::state, kalvo::read_u32(rdram, r + res_record::state) | bits);
}
inline void clear_record_state(uint8_t* rdram, uint32_t r, uint32_t bits) {
    kalvo::write_u32(rdram, r + res_record::state, kalvo::read_u32(rdram, r + res_record::state) & ~bits);
}

}  // namespace game::kernel
