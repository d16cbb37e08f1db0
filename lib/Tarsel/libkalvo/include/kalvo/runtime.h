// The runtime header that every piece of game code compiles against, hand-written
// or generated: the CPU context, the memory macros and typed accessors, the
// arithmetic and conversion macros, and the runtime routines game code calls.
//
// Console memory: console address A lives at rdram + ((A + 0x80000000) mod 2^32).
// Memory holds 32-bit words in host byte order, so the byte at A is stored at
// A xor 3 and the half-word at A xor 2; a 64-bit value is two words, high word
// first. Registers hold console addresses sign-extended to 64 bits.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

typedef uint64_t gpr;

// One floating-point register slot. `fl` and `u32l` are the low four bytes.
union fpr {
    float fl;
    uint32_t u32l;
    double d;
    uint64_t u64;
};
static_assert(sizeof(fpr) == 8);

// The register file as translated code sees it. The layout is shared with mod
// code compiled elsewhere, so every offset is fixed (checked below).
struct kalvo_context {
    union {
        struct {
            gpr r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12, r13, r14, r15,
                r16, r17, r18, r19, r20, r21, r22, r23, r24, r25, r26, r27, r28, r29, r30, r31;
        };
        gpr r[32];
    };
    union {
        struct {
            fpr f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15,
                f16, f17, f18, f19, f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31;
        };
        fpr f[32];
    };
    uint64_t hi;
    uint64_t lo;
    // Odd floating-point register n is f_odd[(n - 1) * 2]: the upper half of the
    // even register below it in 32-bit register mode, its own slot in 64-bit mode.
    uint32_t* f_odd;
    uint32_t cop0_status;
    bool fr_mode;
};
static_assert(sizeof(kalvo_context) == 544);
static_assert(offsetof(kalvo_context, r29) == 232);
static_assert(offsetof(kalvo_context, f0) == 256);
static_assert(offsetof(kalvo_context, f12) == 352);
static_assert(offsetof(kalvo_context, hi) == 512);
static_assert(offsetof(kalvo_context, lo) == 520);
static_assert(offsetof(kalvo_context, f_odd) == 528);
static_assert(offsetof(kalvo_context, cop0_status) == 536);
static_assert(offsetof(kalvo_context, fr_mode) == 540);

// The one signature of every translated function.
typedef void (*kalvo_func)(uint8_t* rdram, kalvo_context* ctx);

// Declaration form of every game function: patchable by console address, so
// aligned to 16 bytes (its first 16 bytes are its own) and opaque to the
// optimiser of its callers. A mod's replacement or hook, patched into those
// first bytes, keeps only the calling convention: a caller that had drawn
// anything more from the body it saw (registers the callee leaves alone,
// memory it does not touch, arguments it ignores or always gets as constants,
// a result it computes purely) would go wrong after the patch.
#if defined(__clang__)
// Clang knows no noipa. The code that defines game functions is compiled as
// position-independent code whose functions may be interposed
// (-fPIC -fsemantic-interposition, by fh_game_code_options), so Clang draws
// nothing from a body at a call: no inferred attributes, no arguments dropped
// or made constant, no inlining. That build defines KALVO_PATCHABLE_CODE, and
// a function table compiled without it does not compile. That is all Clang
// can check: it has no way to ask about one declaration, so a row naming a
// static function (never interposable) compiles here; the GCC build checks
// each row's declaration. (Weak definitions
// would do the same for the definitions, but a declaration would then make a
// weak reference, which does not pull its definition out of a static library:
// the call would go to address 0.)
#define KALVO_FUNC __attribute__((noinline, aligned(16), used))
#if defined(KALVO_PATCHABLE_CODE) && defined(__PIC__)
#define KALVO_FUNC_IS_OPAQUE(fn) true
#else
#define KALVO_FUNC_IS_OPAQUE(fn) false
#endif
#else
// noipa: no inlining, cloning or identical-code folding, and no register,
// memory-effect, constant-argument or pure/const assumptions across the call.
#define KALVO_FUNC __attribute__((noipa, aligned(16), used))
#define KALVO_FUNC_IS_OPAQUE(fn) __builtin_has_attribute(fn, noipa)
#endif

namespace kalvo {

// ---- addresses -----------------------------------------------------------------
// Offset of console address `a` in the console-memory window.
inline uint32_t window_offset(gpr a) { return static_cast<uint32_t>(a + 0x80000000u); }
inline uint8_t* host_address(uint8_t* rdram, gpr a) { return rdram + window_offset(a); }

// ---- typed accessors (the address is a 32-bit console address) ----------------
inline uint32_t read_u32(uint8_t* rdram, uint32_t a) {
    uint32_t v;
    std::memcpy(&v, host_address(rdram, a), 4);
    return v;
}
inline int32_t read_s32(uint8_t* rdram, uint32_t a) { return static_cast<int32_t>(read_u32(rdram, a)); }
inline void write_u32(uint8_t* rdram, uint32_t a, uint32_t v) { std::memcpy(host_address(rdram, a), &v, 4); }

inline uint16_t read_u16(uint8_t* rdram, uint32_t a) {
    uint16_t v;
    std::memcpy(&v, host_address(rdram, a ^ 2u), 2);
    return v;
}
inline int16_t read_s16(uint8_t* rdram, uint32_t a) { return static_cast<int16_t>(read_u16(rdram, a)); }
inline void write_u16(uint8_t* rdram, uint32_t a, uint16_t v) { std::memcpy(host_address(rdram, a ^ 2u), &v, 2); }

inline uint8_t read_u8(uint8_t* rdram, uint32_t a) { return *host_address(rdram, a ^ 3u); }
inline int8_t read_s8(uint8_t* rdram, uint32_t a) { return static_cast<int8_t>(read_u8(rdram, a)); }
inline void write_u8(uint8_t* rdram, uint32_t a, uint8_t v) { *host_address(rdram, a ^ 3u) = v; }

inline uint64_t read_u64(uint8_t* rdram, uint32_t a) {
    return (static_cast<uint64_t>(read_u32(rdram, a)) << 32) | read_u32(rdram, a + 4);
}
inline void write_u64(uint8_t* rdram, uint32_t a, uint64_t v) {
    write_u32(rdram, a, static_cast<uint32_t>(v >> 32));
    write_u32(rdram, a + 4, static_cast<uint32_t>(v));
}

inline float read_f32(uint8_t* rdram, uint32_t a) {
    uint32_t bits = read_u32(rdram, a);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}
inline void write_f32(uint8_t* rdram, uint32_t a, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    write_u32(rdram, a, bits);
}
inline double read_f64(uint8_t* rdram, uint32_t a) {
    uint64_t bits = read_u64(rdram, a);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
inline void write_f64(uint8_t* rdram, uint32_t a, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    write_u64(rdram, a, bits);
}

// ---- arguments and results ---------------------------------------------------------
// Word argument n as the game passes it: a0-a3 for n < 4, then the caller's
// stack, where argument n has its slot at sp + 4n (the first 16 bytes are the
// home slots of a0-a3).
inline uint32_t arg_u32(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    if (n < 4) return static_cast<uint32_t>(ctx->r[4 + n]);
    return read_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4 * n);
}
inline int32_t arg_s32(uint8_t* rdram, const kalvo_context* ctx, unsigned n) {
    return static_cast<int32_t>(arg_u32(rdram, ctx, n));
}
// Writes word argument n for a call the caller is about to make (same layout).
inline void set_arg_u32(uint8_t* rdram, kalvo_context* ctx, unsigned n, uint32_t v) {
    if (n < 4) ctx->r[4 + n] = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v)));
    else write_u32(rdram, static_cast<uint32_t>(ctx->r29) + 4 * n, v);
}

// The entry points' register accessors: the low 32 bits of a0-a3, and a 32-bit
// result sign-extended into v0.
inline uint32_t read_arg0(const kalvo_context* ctx) { return static_cast<uint32_t>(ctx->r4); }
inline uint32_t read_arg1(const kalvo_context* ctx) { return static_cast<uint32_t>(ctx->r5); }
inline uint32_t read_arg2(const kalvo_context* ctx) { return static_cast<uint32_t>(ctx->r6); }
inline uint32_t read_arg3(const kalvo_context* ctx) { return static_cast<uint32_t>(ctx->r7); }
inline void write_return_s32(kalvo_context* ctx, int32_t v) { ctx->r2 = static_cast<gpr>(static_cast<int64_t>(v)); }

inline void set_result_u32(kalvo_context* ctx, uint32_t v) {
    ctx->r2 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v)));
}
inline void set_result_s32(kalvo_context* ctx, int32_t v) { ctx->r2 = static_cast<gpr>(static_cast<int64_t>(v)); }
// 64-bit results: the high word in v0, the low word in v1, each sign-extended.
inline void set_result_u64(kalvo_context* ctx, uint64_t v) {
    set_result_u32(ctx, static_cast<uint32_t>(v >> 32));
    ctx->r3 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(v)));
}
inline uint64_t result_u64(const kalvo_context* ctx) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ctx->r2)) << 32) | static_cast<uint32_t>(ctx->r3);
}
inline void set_result_f32(kalvo_context* ctx, float v) { ctx->f0.fl = v; }
inline void set_result_f64(kalvo_context* ctx, double v) { ctx->f0.d = v; }

// ---- console stack frames ----------------------------------------------------------
// A function that keeps locals on the console stack opens a frame of `size`
// bytes (a multiple of 8) and closes it with the same size before returning.
inline uint32_t open_frame(kalvo_context* ctx, uint32_t size) {
    ctx->r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(ctx->r29) - size)));
    return static_cast<uint32_t>(ctx->r29);
}
inline void close_frame(kalvo_context* ctx, uint32_t size) {
    ctx->r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(ctx->r29) + size)));
}

// ---- runtime routines (defined in the runtime core) -------------------------------
kalvo_func get_function(uint32_t address);
void cop0_status_write(kalvo_context* ctx, gpr value);
gpr cop0_status_read(kalvo_context* ctx);
[[noreturn]] void switch_error(const char* func, uint32_t vram, uint32_t jtbl);
[[noreturn]] void do_break(uint32_t vram);
// The calling thread's FPU control and status word (cfc1/ctc1 $31): writing it
// keeps the bits the console's FCSR has and sets the host's rounding mode and
// flush-to-zero (the FS bit) from it.
uint32_t get_cop1_cs();
void set_cop1_cs(uint32_t value);
// Load/store left/right: the unaligned word and double-word halves of the MIPS
// instruction set, on the console's big-endian view of memory.
gpr do_lwl(uint8_t* rdram, gpr initial, gpr a, gpr b);
gpr do_lwr(uint8_t* rdram, gpr initial, gpr a, gpr b);
gpr do_ldl(uint8_t* rdram, gpr initial, gpr a, gpr b);
gpr do_ldr(uint8_t* rdram, gpr initial, gpr a, gpr b);
void do_swl(uint8_t* rdram, gpr a, gpr b, gpr value);
void do_swr(uint8_t* rdram, gpr a, gpr b, gpr value);
void do_sdl(uint8_t* rdram, gpr a, gpr b, gpr value);
void do_sdr(uint8_t* rdram, gpr a, gpr b, gpr value);

// 64-bit multiply and divide into lo/hi. Division by zero does not trap on the
// console; it leaves lo and hi as the hardware does instead of faulting here.
inline void DMULT(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    __int128 r = static_cast<__int128>(a) * b;
    *lo = static_cast<uint64_t>(r);
    *hi = static_cast<uint64_t>(r >> 64);
}
inline void DMULTU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
    *lo = static_cast<uint64_t>(r);
    *hi = static_cast<uint64_t>(r >> 64);
}
inline void DDIV(int64_t a, int64_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = a < 0 ? 1 : static_cast<uint64_t>(-1);
        *hi = static_cast<uint64_t>(a);
    } else if (b == -1 && a == INT64_MIN) {
        *lo = static_cast<uint64_t>(a);
        *hi = 0;
    } else {
        *lo = static_cast<uint64_t>(a / b);
        *hi = static_cast<uint64_t>(a % b);
    }
}
// 32-bit divide: quotient and remainder of the sign- or zero-extended values,
// each sign-extended from 32 bits. A zero divisor gives the console's result
// (hi the dividend; lo -1, or 1 for a negative signed dividend).
inline void DIV32(int32_t a, int32_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = a < 0 ? 1 : static_cast<uint64_t>(-1);
        *hi = static_cast<uint64_t>(static_cast<int64_t>(a));
        return;
    }
    // In 64 bits the quotient of 0x80000000 by -1 does not overflow.
    const int64_t wide_a = a;
    const int64_t wide_b = b;
    *lo = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(wide_a / wide_b)));
    *hi = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(wide_a % wide_b)));
}
inline void DIVU32(uint32_t a, uint32_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = static_cast<uint64_t>(-1);
        *hi = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a)));
        return;
    }
    *lo = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a / b)));
    *hi = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(a % b)));
}
inline void DDIVU(uint64_t a, uint64_t b, uint64_t* lo, uint64_t* hi) {
    if (b == 0) {
        *lo = static_cast<uint64_t>(-1);
        *hi = a;
    } else {
        *lo = a / b;
        *hi = a % b;
    }
}

// Float to integer conversions. Out-of-range and NaN inputs give the x86 integer
// indefinite value instead of undefined behaviour.
template <typename I, typename F>
inline I checked_convert(F v) {
    constexpr F lo = static_cast<F>(sizeof(I) == 4 ? -2147483648.0 : -9223372036854775808.0);
    constexpr F hi = static_cast<F>(sizeof(I) == 4 ? 2147483648.0 : 9223372036854775808.0);
    if (!(v >= lo && v < hi)) return sizeof(I) == 4 ? static_cast<I>(INT32_MIN) : static_cast<I>(INT64_MIN);
    return static_cast<I>(v);
}
// Rounds with the current rounding mode (set through set_cop1_cs).
template <typename I, typename F>
inline I round_convert(F v) { return checked_convert<I>(std::nearbyint(v)); }
// round.w/round.l: to nearest with halves to even, whatever the rounding mode.
template <typename F>
inline F round_half_even(F v) {
    F r = std::round(v);
    if (std::fabs(r - v) == static_cast<F>(0.5)) r = 2 * std::round(v / 2);
    return r;
}

// The unordered FPU compares: true when either input is NaN.
template <typename F>
inline int c_un(F a, F b) { return std::isnan(a) || std::isnan(b); }
template <typename F>
inline int c_ueq(F a, F b) { return c_un(a, b) || a == b; }
template <typename F>
inline int c_ult(F a, F b) { return c_un(a, b) || a < b; }
template <typename F>
inline int c_ule(F a, F b) { return c_un(a, b) || a <= b; }

}  // namespace kalvo

// ---- names the generated text uses unqualified ----------------------------------
using kalvo::cop0_status_read;
using kalvo::cop0_status_write;
using kalvo::DDIV;
using kalvo::DDIVU;
using kalvo::DIV32;
using kalvo::DIVU32;
using kalvo::DMULT;
using kalvo::DMULTU;
using kalvo::do_break;
using kalvo::do_ldl;
using kalvo::do_ldr;
using kalvo::do_lwl;
using kalvo::do_lwr;
using kalvo::do_sdl;
using kalvo::do_sdr;
using kalvo::do_swl;
using kalvo::do_swr;
using kalvo::get_cop1_cs;
using kalvo::set_cop1_cs;
using kalvo::switch_error;

// Mod events and syscalls. The game itself raises no events and makes no
// syscalls; mod code translated to this text does.
namespace kalvo {
void kalvo_trigger_event(uint8_t* rdram, kalvo_context* ctx, uint32_t event_index);
void kalvo_syscall_handler(uint8_t* rdram, kalvo_context* ctx, uint32_t vram);
}  // namespace kalvo
using kalvo::kalvo_syscall_handler;
using kalvo::kalvo_trigger_event;

// Parks the running console thread until another thread is ready (the idle loop).
namespace vornic { void pause_self(uint8_t* rdram); }
using vornic::pause_self;

// ---- integer views -----------------------------------------------------------------
#define S32(val) ((int32_t)(val))
#define U32(val) ((uint32_t)(val))
#define S64(val) ((int64_t)(val))
#define U64(val) ((uint64_t)(val))
#define SIGNED(val) ((int64_t)(val))
#define ADD32(a, b) ((gpr)(int32_t)((a) + (b)))
#define SUB32(a, b) ((gpr)(int32_t)((a) - (b)))

#define MUL_S(a, b) ((a) * (b))
#define MUL_D(a, b) ((a) * (b))
#define DIV_S(a, b) ((a) / (b))
#define DIV_D(a, b) ((a) / (b))

// ---- memory macros: the two address parts are added, in either order ------------
#define KALVO_MEM(a, b) (rdram + ::kalvo::window_offset((gpr)(a) + (gpr)(b)))
#define MEM_W(a, b) (*(int32_t*)KALVO_MEM(a, b))
#define MEM_WU(a, b) (*(uint32_t*)KALVO_MEM(a, b))
#define MEM_H(a, b) (*(int16_t*)(rdram + (::kalvo::window_offset((gpr)(a) + (gpr)(b)) ^ 2u)))
#define MEM_HU(a, b) (*(uint16_t*)(rdram + (::kalvo::window_offset((gpr)(a) + (gpr)(b)) ^ 2u)))
#define MEM_B(a, b) (*(int8_t*)(rdram + (::kalvo::window_offset((gpr)(a) + (gpr)(b)) ^ 3u)))
#define MEM_BU(a, b) (*(uint8_t*)(rdram + (::kalvo::window_offset((gpr)(a) + (gpr)(b)) ^ 3u)))
#define LD(a, b) (::kalvo::read_u64(rdram, (uint32_t)((gpr)(a) + (gpr)(b))))
#define SD(val, a, b) (::kalvo::write_u64(rdram, (uint32_t)((gpr)(a) + (gpr)(b)), (uint64_t)(val)))

// ---- conversions ---------------------------------------------------------------------
#define CVT_S_W(val) ((float)(int32_t)(val))
#define CVT_D_W(val) ((double)(int32_t)(val))
#define CVT_S_D(val) ((float)(val))
#define CVT_D_S(val) ((double)(val))
#define CVT_D_L(val) ((double)(int64_t)(val))
#define CVT_S_L(val) ((float)(int64_t)(val))
#define CVT_W_S(val) (::kalvo::round_convert<int32_t, float>(val))
#define CVT_W_D(val) (::kalvo::round_convert<int32_t, double>(val))
#define CVT_L_S(val) (::kalvo::round_convert<int64_t, float>(val))
#define CVT_L_D(val) (::kalvo::round_convert<int64_t, double>(val))
#define TRUNC_W_S(val) (::kalvo::checked_convert<int32_t, float>(val))
#define TRUNC_W_D(val) (::kalvo::checked_convert<int32_t, double>(val))
#define TRUNC_L_S(val) (::kalvo::checked_convert<int64_t, float>(val))
#define TRUNC_L_D(val) (::kalvo::checked_convert<int64_t, double>(val))
#define ROUND_W_S(val) (::kalvo::checked_convert<int32_t, float>(::kalvo::round_half_even<float>(val)))
#define ROUND_W_D(val) (::kalvo::checked_convert<int32_t, double>(::kalvo::round_half_even<double>(val)))
#define ROUND_L_S(val) (::kalvo::checked_convert<int64_t, float>(::kalvo::round_half_even<float>(val)))
#define ROUND_L_D(val) (::kalvo::checked_convert<int64_t, double>(::kalvo::round_half_even<double>(val)))
#define CEIL_W_S(val) (::kalvo::checked_convert<int32_t, float>(std::ceil((float)(val))))
#define CEIL_W_D(val) (::kalvo::checked_convert<int32_t, double>(std::ceil((double)(val))))
#define CEIL_L_S(val) (::kalvo::checked_convert<int64_t, float>(std::ceil((float)(val))))
#define CEIL_L_D(val) (::kalvo::checked_convert<int64_t, double>(std::ceil((double)(val))))
#define FLOOR_W_S(val) (::kalvo::checked_convert<int32_t, float>(std::floor((float)(val))))
#define FLOOR_W_D(val) (::kalvo::checked_convert<int32_t, double>(std::floor((double)(val))))
#define FLOOR_L_S(val) (::kalvo::checked_convert<int64_t, float>(std::floor((float)(val))))
#define FLOOR_L_D(val) (::kalvo::checked_convert<int64_t, double>(std::floor((double)(val))))

// ---- FPU compares without a C operator ---------------------------------------------
#define C_UN(a, b) (::kalvo::c_un((a), (b)))
#define C_UEQ(a, b) (::kalvo::c_ueq((a), (b)))
#define C_ULT(a, b) (::kalvo::c_ult((a), (b)))
#define C_ULE(a, b) (::kalvo::c_ule((a), (b)))

// ---- calls and checks ------------------------------------------------------------------
#define LOOKUP_FUNC(val) ::kalvo::get_function((uint32_t)(val))
// The floating-point register mode lives in the context's odd-register view, so
// code translated for either mode runs unchanged; nothing to check at run time.
#define CHECK_FR(ctx, idx) ((void)(ctx), (void)(idx))
#define NAN_CHECK(val) ((void)(val))
#define TRACE_ENTRY()
#define TRACE_RETURN()

// Relocations of mod code: section load addresses of the mod (`section_addresses`)
// and of the game (`reference_section_addresses`), split into lui/addiu halves.
#define KALVO_HI16(x) ((((uint32_t)(x)) >> 16) + ((((uint32_t)(x)) >> 15) & 1))
#define KALVO_LO16(x) (((uint32_t)(x)) & 0xFFFF)
#define RELOC_HI16(sec, off) KALVO_HI16(section_addresses[sec] + (off))
#define RELOC_LO16(sec, off) KALVO_LO16(section_addresses[sec] + (off))
#define REF_RELOC_HI16(sec, off) KALVO_HI16(reference_section_addresses[sec] + (off))
#define REF_RELOC_LO16(sec, off) KALVO_LO16(reference_section_addresses[sec] + (off))
