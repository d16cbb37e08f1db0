// A stand-in resource cache for the fuzz targets that run a resource's post-load
// step (model preparation, the animation decode): the entry under test lies
// against pages nothing may read, unpacking always succeeds, and new blocks come
// from a small arena so a damaged size fails as the console's allocation would.
// The targets link with res_unpack, res_alloc_block and res_replace wrapped to
// the functions of resource_kit.cpp.
#pragma once

#include <cstdint>

namespace fuzz {

// Console memory with the game's code registered for its lookups and one
// readable area between two pages nothing may read; null when the memory or
// the pages cannot be set up.
uint8_t* guarded_memory();

// The readable area: the block under test is written against its end (or its
// start), so a read past either edge ends the run.
inline constexpr uint32_t k_guard_low = 0x80400000;
inline constexpr uint32_t k_area = 0x80401000;
inline constexpr uint32_t k_area_bytes = 0x4000;
inline constexpr uint32_t k_guard_high = k_area + k_area_bytes;

// Writes `n` bytes of input as a resource entry's block, against the high guard
// (or the low one when `at_start`) less `slack` bytes; returns a resource slot
// whose entry holds it. New blocks come from a fresh arena.
uint32_t place_resource(uint8_t* rdram, const uint8_t* bytes, uint32_t n, bool at_start, uint32_t slack = 0);

}  // namespace fuzz
