// Runtime routines that translated code calls: the fatal helpers, the status
// and FPU control registers, and the unaligned load/store halves.
#include <cfenv>
#include <cstdio>
#include <cstdlib>

#include <xmmintrin.h>

#include "kalvo/runtime.h"

namespace kalvo {

void switch_error(const char* func, uint32_t vram, uint32_t jtbl) {
    std::printf("Switch-case out of bounds in %s at 0x%08X for jump table at 0x%08X\n", func, vram, jtbl);
    std::fflush(stdout);
    std::exit(1);
}

void do_break(uint32_t vram) {
    std::printf("Encountered break at original vram 0x%08X\n", vram);
    std::fflush(stdout);
    std::exit(1);
}

// ---- FPU control/status: the rounding mode and the flush bit act on the host ----------
namespace {
thread_local uint32_t t_cop1_cs = 0;

// The bits of the VR4300's FCSR that ctc1 writes: FS (24), C (23), the cause,
// enable and flag fields (17-2) and the rounding mode (1-0); the others read 0.
constexpr uint32_t kCop1CsWritable = 0x0183FFFFu;
constexpr uint32_t kCop1CsFlushToZero = 1u << 24;
// MXCSR's flush-to-zero bit: results too small for the format become zero.
constexpr uint32_t kMxcsrFlushToZero = 1u << 15;
}  // namespace

uint32_t get_cop1_cs() { return t_cop1_cs; }

// With FS set the console's FPU flushes results too small for the format to
// zero instead of trapping; the host's flush-to-zero does the same for the SSE
// arithmetic both translated forms run on (denormal inputs still compute).
void set_cop1_cs(uint32_t value) {
    static const int modes[4] = {FE_TONEAREST, FE_TOWARDZERO, FE_UPWARD, FE_DOWNWARD};
    t_cop1_cs = value & kCop1CsWritable;
    std::fesetround(modes[value & 3]);
    const uint32_t mxcsr = _mm_getcsr();
    _mm_setcsr((value & kCop1CsFlushToZero) ? mxcsr | kMxcsrFlushToZero : mxcsr & ~kMxcsrFlushToZero);
}

// ---- unaligned halves ---------------------------------------------------------------------
// Memory words are stored in host order at their console address, so the word
// at an aligned address A has the byte at A as its most significant byte.
namespace {
inline gpr sext32(uint32_t v) { return static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v))); }
}

gpr do_lwl(uint8_t* rdram, gpr initial, gpr a, gpr b) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint32_t word = read_u32(rdram, addr & ~3u);
    unsigned shift = (addr & 3) * 8;
    uint32_t keep = shift ? static_cast<uint32_t>(initial) & ((1u << shift) - 1) : 0;
    return sext32((word << shift) | keep);
}

gpr do_lwr(uint8_t* rdram, gpr initial, gpr a, gpr b) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint32_t word = read_u32(rdram, addr & ~3u);
    unsigned shift = (3 - (addr & 3)) * 8;
    uint32_t keep = shift ? static_cast<uint32_t>(initial) & ~(0xFFFFFFFFu >> shift) : 0;
    return sext32((word >> shift) | keep);
}

gpr do_ldl(uint8_t* rdram, gpr initial, gpr a, gpr b) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint64_t dword = read_u64(rdram, addr & ~7u);
    unsigned shift = (addr & 7) * 8;
    uint64_t keep = shift ? initial & ((1ull << shift) - 1) : 0;
    return (dword << shift) | keep;
}

gpr do_ldr(uint8_t* rdram, gpr initial, gpr a, gpr b) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint64_t dword = read_u64(rdram, addr & ~7u);
    unsigned shift = (7 - (addr & 7)) * 8;
    uint64_t keep = shift ? initial & ~(~0ull >> shift) : 0;
    return (dword >> shift) | keep;
}

void do_swl(uint8_t* rdram, gpr a, gpr b, gpr value) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint32_t word = read_u32(rdram, addr & ~3u);
    unsigned shift = (addr & 3) * 8;
    uint32_t mask = 0xFFFFFFFFu >> shift;
    write_u32(rdram, addr & ~3u, (word & ~mask) | (static_cast<uint32_t>(value) >> shift));
}

void do_swr(uint8_t* rdram, gpr a, gpr b, gpr value) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint32_t word = read_u32(rdram, addr & ~3u);
    unsigned shift = (3 - (addr & 3)) * 8;
    uint32_t mask = 0xFFFFFFFFu << shift;
    write_u32(rdram, addr & ~3u, (word & ~mask) | (static_cast<uint32_t>(value) << shift));
}

void do_sdl(uint8_t* rdram, gpr a, gpr b, gpr value) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint64_t dword = read_u64(rdram, addr & ~7u);
    unsigned shift = (addr & 7) * 8;
    uint64_t mask = ~0ull >> shift;
    write_u64(rdram, addr & ~7u, (dword & ~mask) | (value >> shift));
}

void do_sdr(uint8_t* rdram, gpr a, gpr b, gpr value) {
    uint32_t addr = static_cast<uint32_t>(a + b);
    uint64_t dword = read_u64(rdram, addr & ~7u);
    unsigned shift = (7 - (addr & 7)) * 8;
    uint64_t mask = ~0ull << shift;
    write_u64(rdram, addr & ~7u, (dword & ~mask) | (value << shift));
}

}  // namespace kalvo
