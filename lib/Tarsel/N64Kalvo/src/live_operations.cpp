// The live generator's table-driven operations: integer and floating-point
// arithmetic, compares, conversions, loads (the merging ones too), stores and
// multiply/divide, as x86-64 code over the context's register slots.
#include <cmath>
#include <cstdint>

#include "N64Kalvo/live_generator.h"
#include "live_state.h"

namespace N64Kalvo {

using namespace live;
using asmjit::imm;
using asmjit::x86::CondCode;

namespace {

bool isGeneral(OperandKind kind) {
    return kind == OperandKind::GprRd || kind == OperandKind::GprRs || kind == OperandKind::GprRt;
}
bool isWordLow(OperandKind kind) {
    return kind == OperandKind::WordLowFd || kind == OperandKind::WordLowFs || kind == OperandKind::WordLowFt;
}
bool isImmediate(OperandKind kind) {
    return kind == OperandKind::ImmSigned16 || kind == OperandKind::ImmUnsigned16;
}
// The isGeneral test has to come first: general register 0 is hard-wired to zero on the console,
// while FPU register 0 is an ordinary register whose writes count. When this holds,
// binaryOperation and unaryOperation return without emitting anything.
bool writesZeroRegister(OperandKind output, const InstrFields& fields) {
    return isGeneral(output) && operandRegister(output, fields) == 0;
}
bool isSingle(OperandKind kind) {
    return kind == OperandKind::SingleFd || kind == OperandKind::SingleFs || kind == OperandKind::SingleFt;
}
bool isDoubleSlot(OperandKind kind) {
    // Range tests, so they rely on the enumeration keeping the Fd, Fs and Ft kinds of each group
    // next to each other. A kind inserted between them would be taken for a double-sized slot.
    return (kind >= OperandKind::DoubleFd && kind <= OperandKind::DoubleFt) ||
           (kind >= OperandKind::DwordFd && kind <= OperandKind::DwordFt);
}

// Float-to-integer conversions of the console's round, ceil and floor: NaN and
// values no integer of the width holds give x86's integer indefinite (the most
// negative value), as the runtime header's checked conversion does. Single
// inputs arrive widened to double, which is exact.
template <typename I>
int64_t checkedConvert(double v) {
    // Both bounds are powers of two, so a double holds them exactly. The upper one is exclusive
    // because the largest 64-bit integer has no exact double: comparing against it would round up
    // to 2^63 and let 2^63 through.
    constexpr double lo = sizeof(I) == 4 ? -2147483648.0 : -9223372036854775808.0;
    constexpr double hi = sizeof(I) == 4 ? 2147483648.0 : 9223372036854775808.0;
    // Written as a negated conjunction so that NaN, which fails both comparisons, takes this
    // branch too. The cast below is undefined in C++ for a value out of range, so the test must
    // come before it.
    if (!(v >= lo && v < hi)) return sizeof(I) == 4 ? INT32_MIN : INT64_MIN;
    return static_cast<I>(v);
}
// To nearest with halves to even, whatever the rounding mode.
double roundHalfEven(double v) {
    // std::round sends halves away from zero, so an exact half is recomputed from half the value:
    // 2.5 gives 3, then 2 * round(1.25) = 2, while 3.5 gives 4, then 2 * round(1.75) = 4. A value
    // that is not a half keeps the first result.
    double r = std::round(v);
    if (std::fabs(r - v) == 0.5) r = 2 * std::round(v / 2);
    return r;
}
// These wrappers share one signature, int64_t from double, so that helperConversion in
// unaryOperation can take any of them as a plain function pointer. A word result comes back
// sign-extended to 64 bits.
int64_t roundToWord(double v) { return checkedConvert<int32_t>(roundHalfEven(v)); }
int64_t roundToLong(double v) { return checkedConvert<int64_t>(roundHalfEven(v)); }
int64_t ceilToWord(double v) { return checkedConvert<int32_t>(std::ceil(v)); }
int64_t ceilToLong(double v) { return checkedConvert<int64_t>(std::ceil(v)); }
int64_t floorToWord(double v) { return checkedConvert<int32_t>(std::floor(v)); }
int64_t floorToLong(double v) { return checkedConvert<int64_t>(std::floor(v)); }

}  // namespace

// ---- operands ------------------------------------------------------------------------------------

bool LiveGenerator::State::loadInteger(const x86::Gp& dst, OperandKind kind, const InstrFields& fields,
                                       const x86::Gp& view) {
    // Emits the read of one operand into dst and returns false for a kind it cannot read, which
    // callers turn into fail(). The 32-bit moves below clear the upper half of dst, so a word from
    // an FPU register arrives zero-extended and a caller that needs the sign must extend it, as
    // AsS32 does in unaryOperation. `view` is scratch that is overwritten for an odd WordLow
    // register.
    x86::Assembler& as = a();
    using enum OperandKind;
    switch (kind) {
    case GprRd:
    case GprRs:
    case GprRt: {
        gprLoad(dst, operandRegister(kind, fields));
        return true;
    }
    case SingleFd:
    case SingleFs:
    case SingleFt:
        as.mov(dst.r32(), fprSlot(operandRegister(kind, fields), 4));
        return true;
    case DoubleFd:
    case DoubleFs:
    case DoubleFt:
    case DwordFd:
    case DwordFs:
    case DwordFt:
        as.mov(dst, fprSlot(operandRegister(kind, fields), 8));
        return true;
    case WordLowFd:
    case WordLowFs:
    case WordLowFt: {
        const int reg = operandRegister(kind, fields);
        // An even register's low word is in its own slot. An odd one is reached through the
        // pointer kept in the context, indexed from the even register below it: register 5 is the
        // dword at 8 * 4 = 32 bytes from that pointer. Because the pointer is read when the code
        // runs, the generated code follows whatever it points to at that moment.
        if (reg % 2 == 0) {
            as.mov(dst.r32(), fprSlot(reg, 4));
        } else {
            as.mov(view, x86::qword_ptr(S1, kOddViewPointer));
            as.mov(dst.r32(), x86::dword_ptr(view, 8 * (reg - 1)));
        }
        return true;
    }
    case ImmUnsigned16:
        as.mov(dst.r32(), imm(static_cast<uint32_t>(fields.imm16)));
        return true;
    case ImmSigned16:
        // Sign-extended to all 64 bits, so 0xFFFC becomes -4. The unsigned form above instead
        // zero-extends through the 32-bit move.
        as.mov(dst, imm(static_cast<int64_t>(static_cast<int16_t>(fields.imm16))));
        return true;
    case ShiftAmount:
        as.mov(dst.r32(), imm(static_cast<uint32_t>(fields.sa)));
        return true;
    case ShiftAmountPlus32:
        as.mov(dst.r32(), imm(static_cast<uint32_t>(fields.sa + 32)));
        return true;
    case FpuCondition:
        // S2 stands for the FPU condition only when usesCondition is set, as S3 and S4 below stand
        // for hi and lo only when usesHiLo is set. Without the flag the read is refused.
        if (!usesCondition) return false;
        as.mov(dst, S2);
        return true;
    case Hi:
        if (!usesHiLo) return false;
        as.mov(dst, S3);
        return true;
    case Lo:
        if (!usesHiLo) return false;
        as.mov(dst, S4);
        return true;
    case Zero:
        as.xor_(dst.r32(), dst.r32());
        return true;
    default:
        return false;  // the WordHigh kinds
    }
}

// The counterpart of loadInteger. Immediates, shift amounts, Zero and the WordHigh kinds are no
// destinations here and give false with nothing emitted. For a general register or a double-sized
// slot, src must already be extended to 64 bits; the word kinds take only its low half. `view`
// must differ from src, since an odd WordLow register loads the pointer into it before src is
// stored.
bool LiveGenerator::State::storeInteger(OperandKind kind, const x86::Gp& src, const InstrFields& fields,
                                        const x86::Gp& view) {
    x86::Assembler& as = a();
    using enum OperandKind;
    switch (kind) {
    case GprRd:
    case GprRs:
    case GprRt: {
        gprStore(operandRegister(kind, fields), src);
        return true;
    }
    case SingleFd:
    case SingleFs:
    case SingleFt:
        as.mov(fprSlot(operandRegister(kind, fields), 4), src.r32());
        return true;
    case DoubleFd:
    case DoubleFs:
    case DoubleFt:
    case DwordFd:
    case DwordFs:
    case DwordFt:
        as.mov(fprSlot(operandRegister(kind, fields), 8), src);
        return true;
    case WordLowFd:
    case WordLowFs:
    case WordLowFt: {
        const int reg = operandRegister(kind, fields);
        if (reg % 2 == 0) {
            as.mov(fprSlot(reg, 4), src.r32());
        } else {
            as.mov(view, x86::qword_ptr(S1, kOddViewPointer));
            as.mov(x86::dword_ptr(view, 8 * (reg - 1)), src.r32());
        }
        return true;
    }
    case FpuCondition:
        if (!usesCondition) return false;
        as.mov(S2, src);
        return true;
    case Hi:
        if (!usesHiLo) return false;
        as.mov(S3, src);
        return true;
    case Lo:
        if (!usesHiLo) return false;
        as.mov(S4, src);
        return true;
    default:
        return false;
    }
}

// Emits dst = section address + targetOffset. The address of the table entry is built into the
// code and the entry itself is read each time the code runs, so a section's address may change
// later, but the table must stay where it is for as long as the code is used. On a missing table
// it calls fail() itself, so callers only have to stop.
bool LiveGenerator::State::relocatedValue(const x86::Gp& dst, bool reference, uint32_t section, uint32_t targetOffset) {
    const uint32_t* table = reference ? setup.referenceSectionAddresses : setup.localSectionAddresses;
    if (!table) {
        fail();
        return false;
    }
    a().mov(dst, imm(reinterpret_cast<uint64_t>(table + section)));
    // The 32-bit section address is sign-extended, the form in which a 64-bit console register
    // holds it: 0x80100000 becomes 0xFFFFFFFF80100000.
    a().movsxd(dst, x86::dword_ptr(dst));
    if (targetOffset != 0) {
        // The offset goes through r11 because a 64-bit add sign-extends its 32-bit immediate,
        // which would turn an offset of 2^31 or more negative; the move to r11d zero-extends it.
        // r11 is therefore lost here.
        a().mov(x86::r11d, imm(targetOffset));
        a().add(dst, x86::r11);
    }
    return true;
}

namespace {

// Where console address A lies in the window, (A + 2^31) mod 2^32: adding
// 2^31 as a 32-bit displacement wraps the address at 32 bits as the C text's
// macros do, so every access stays inside the 4 GiB window.
constexpr int32_t kWindowBias = INT32_MIN;

// eax = the window offset of base register + offset (a LO16 relocation
// replaces the offset), xor `flip` (2 for half-words, 3 for bytes; flipping
// the low bits commutes with the bias), zero-extended into rax. The base is
// read as its low word: only that part of an address counts.
bool addressInEax(LiveGenerator::State& s, OperandKind baseKind, const InstrFields& fields, uint32_t flip = 0) {
    // Emits code that overwrites rax, and with a relocation also rcx and r11. storeOperation
    // depends on this: the value it has loaded into rdx or r9 must survive the call.
    x86::Assembler& a = s.a();
    const int base = operandRegister(baseKind, fields);
    if (base < 0 || base > 31) return false;
    if (fields.relocType != 0) {
        if (fields.relocType != kRelocMipsLo16) return false;
        if (!s.relocatedValue(x86::rcx, fields.relocIsReference, fields.relocSection, fields.relocTargetOffset)) {
            return false;
        }
        // A LO16 counts as a signed 16-bit number, so only the low half of the relocated address
        // is kept and extended. The HI16 part in unaryOperation makes up for the negative case.
        a.movsx(x86::ecx, x86::cx);
        if (s.isCached(base)) {
            s.realize(base);
            // The 32-bit destination makes lea drop everything above bit 31, so a cached register
            // of which only the low word is right can serve as the base without being made exact.
            a.lea(x86::eax, x86::ptr(s.host(base), x86::rcx, 0, kWindowBias));
        } else {
            s.gprLoad32(x86::eax, base);
            a.lea(x86::eax, x86::ptr(x86::rax, x86::rcx, 0, kWindowBias));
        }
    } else {
        // The bias is folded into the displacement with unsigned arithmetic, which may wrap
        // without undefined behaviour. For an immediate of 0xFFFC the sum is 0x7FFFFFFC; with a
        // base of 0x80001000 the address comes to 0x100000FFC, whose low 32 bits 0xFFC are the
        // window offset of 0x80000FFC.
        const int32_t offset = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int16_t>(fields.imm16)) +
                                                    static_cast<uint32_t>(kWindowBias));
        // The deferred register still holds the unshifted index in its host register, and it stays
        // deferred after this access, so several accesses to the same element can each use the sum
        // without computing it separately.
        if (s.isDeferred(base) && s.deferred[base].base >= 0) {
            // An array element: base, index and scale in one lea.
            const LiveGenerator::State::Deferred& sum = s.deferred[base];
            a.lea(x86::eax, x86::ptr(s.host(sum.base), s.host(base), sum.shift, offset));
        } else if (base == 0) {
            // With $0 as base the address is known now. The move to eax also clears the upper half
            // of rax, as hostAt needs.
            a.mov(x86::eax, imm(static_cast<uint32_t>(offset)));
        } else if (s.isCached(base)) {
            s.realize(base);
            a.lea(x86::eax, x86::ptr(s.host(base), offset));
        } else {
            // The slot is eight bytes with the low word first on the little-endian host, so a
            // dword read at 8 * base gives the part that counts.
            a.mov(x86::eax, x86::dword_ptr(S1, 8 * base));
            a.add(x86::eax, imm(offset));
        }
    }
    // The window keeps each 32-bit word in host byte order, so smaller units sit mirrored within
    // their word. Byte 1 of 0x11223344 is 0x22 on the console; on the host, whose bytes are 44 33
    // 22 11, it is at 1 xor 3 = 2.
    if (flip != 0) a.xor_(x86::eax, imm(flip));
    return true;
}

// The host address of the window offset in rax.
x86::Mem hostAt(uint32_t size) { return x86::ptr(S0, x86::rax, 0, 0, size); }

// The address bits a load of `kind` flips: half-words sit at A xor 2, bytes at A xor 3.
uint32_t loadFlip(BinaryKind kind) {
    switch (kind) {
    case BinaryKind::LoadH:
    case BinaryKind::LoadHU:
        return 2;
    case BinaryKind::LoadB:
    case BinaryKind::LoadBU:
        return 3;
    default:
        return 0;
    }
}

// The load of `kind` (LoadD to LoadBU) from the window offset in rax into `to`,
// extended to 64 bits as the instruction extends it.
void loadInto(x86::Assembler& a, BinaryKind kind, const x86::Gp& to) {
    switch (kind) {
    case BinaryKind::LoadD:
        // The console's upper word is at the lower address, so a little-endian 8-byte read brings
        // it into the low half. Rotating by 32 swaps the two words into place; SD and SDC1 rotate
        // the same way before they store.
        a.mov(to, hostAt(8));
        a.rol(to, imm(32));
        break;
    case BinaryKind::LoadW: a.movsxd(to, hostAt(4)); break;
    case BinaryKind::LoadWU: a.mov(to.r32(), hostAt(4)); break;
    case BinaryKind::LoadH: a.movsx(to, hostAt(2)); break;
    case BinaryKind::LoadHU: a.movzx(to.r32(), hostAt(2)); break;
    case BinaryKind::LoadB: a.movsx(to, hostAt(1)); break;
    default: a.movzx(to.r32(), hostAt(1)); break;
    }
}

// The merging loads and stores (lwl/lwr/ldl/ldr and their stores) from the
// window offset in eax: rax becomes the aligned offset, `word` the aligned
// word or double word as the console holds it, and ecx the merge's shift in
// bits (the byte offset, counted from the other end for the right-hand
// forms). `word` may be rax itself when the address is no longer needed.
void alignedWordAndShift(x86::Assembler& a, const x86::Gp& word, bool isDword, bool left) {
    // Worked for a word at byte offset 1: the left-hand forms shift by 1 * 8 = 8 bits, the
    // right-hand forms by (3 - 1) * 8 = 16. For a double word at offset 1 the shifts are 8 and 48.
    const uint32_t m = isDword ? 7 : 3;
    a.mov(x86::ecx, x86::eax);
    a.and_(x86::ecx, imm(m));
    // The mask is applied to the 32-bit register, which keeps the upper half of rax zero for
    // hostAt.
    a.and_(x86::eax, imm(~m));
    if (isDword) {
        a.mov(word, hostAt(8));
        a.rol(word, imm(32));
    } else {
        a.movsxd(word, hostAt(4));
    }
    if (!left) {
        // Computes m - offset in place as -offset + m, with no further register.
        a.neg(x86::ecx);
        a.add(x86::ecx, imm(m));
    }
    a.shl(x86::ecx, imm(3));
}

using Held = LiveGenerator::State::Held;

// The integer operations whose output and first input are general registers,
// on the cached registers themselves (live_state.h): a 32-bit result is left
// as its low word where that is all that is right. False for the others,
// which the general path below emits.
bool integerOperation(LiveGenerator::State& s, const BinaryOpDesc& desc, const InstrFields& fields) {
    // True means the operation is dealt with, either emitted or failed through fail(); false means
    // that nothing was emitted and binaryOperation goes on to its general path. Keep any new
    // `return false` ahead of the first emitted instruction or change of cache state, or the
    // operation would be half emitted twice.
    const BinaryKind kind = desc.kind;
    const OperandKind in0 = desc.inputs.kinds[0];
    const OperandKind in1 = desc.inputs.kinds[1];
    if (!isGeneral(desc.output) || !isGeneral(in0)) return false;
    // The range ends at LoadBU and so leaves out the merging loads, which binaryOperation handles
    // with the cache switched off. These tests depend on the order of the BinaryKind enumerators.
    const bool isLoad = kind >= BinaryKind::LoadD && kind <= BinaryKind::LoadBU;
    if (!isLoad && !(kind >= BinaryKind::Add32 && kind <= BinaryKind::Sub64) &&
        !(kind >= BinaryKind::And && kind <= BinaryKind::Ge)) {
        return false;
    }
    x86::Assembler& a = s.a();
    const int d = operandRegister(desc.output, fields);
    const int ra = operandRegister(in0, fields);
    const bool dCached = s.isCached(d);
    const x86::Gp rax = x86::rax, rcx = x86::rcx;

    if (isLoad) {
        if (!addressInEax(s, in0, fields, loadFlip(kind))) return s.fail(), true;
        // Only after the address is in eax: the destination may be the base register itself, as in
        // lw t0, 0(t0), and its old value is needed until then.
        s.prepareWrite(d);
        const x86::Gp to = dCached ? s.host(d) : rax;
        loadInto(a, kind, to);
        s.gprStore(d, to);
        return true;
    }

    // The second input: an immediate, a relocated LO16 in rcx, or a register.
    int rb = -1;
    // Stays 0 for the Zero kind and for a second input that is register $0, so both can be treated
    // as the immediate 0 below.
    int64_t value = 0;
    switch (in1) {
    case OperandKind::ImmUnsigned16: value = fields.imm16; break;
    case OperandKind::ImmSigned16: value = static_cast<int16_t>(fields.imm16); break;
    case OperandKind::ShiftAmount: value = fields.sa; break;
    case OperandKind::ShiftAmountPlus32: value = fields.sa + 32; break;
    case OperandKind::Zero: break;
    default:
        if (!isGeneral(in1)) return false;
        rb = operandRegister(in1, fields);
        break;
    }
    const bool relocated = fields.relocType != 0;
    if (relocated) {
        // relocatedValue has already called fail(), so the operation only has to be reported as
        // dealt with.
        if (!s.relocatedValue(rcx, fields.relocIsReference, fields.relocSection, fields.relocTargetOffset)) {
            return true;
        }
        a.movsx(rcx, x86::cx);
    }
    // Register $0 counts as an immediate here, so the cases below never read it as a second
    // operand. With a relocation neither flag is set by an immediate, and the operand is rcx.
    const bool bIsRegister = rb > 0;
    const bool bIsImmediate = !relocated && rb <= 0;

    // Array indexing left undone (live_state.h): sll of a register into
    // itself by 1 to 3, then addu of a base into the same register.
    if (kind == BinaryKind::Sll32 && bIsImmediate && (value & 31) >= 1 && (value & 31) <= 3 && dCached && d == ra &&
        !s.isDeferred(d)) {
        // No shift is emitted; the record {deferred, shift, no base yet} stands for it.
        // prepareWrite comes first because the register's value changes all the same, and a
        // pending sum may still be based on the old one.
        s.prepareWrite(d);
        s.deferred[d] = {true, static_cast<uint8_t>(value & 31), -1};
        s.held[d] = Held::Low32;
        return true;
    }
    if (kind == BinaryKind::Add32 && bIsRegister && dCached) {
        // `other` is the operand that is not d. For sll t0, t0, 2; addu t0, t0, a0; lw t1, 8(t0)
        // it is a0, and addressInEax then emits one lea of a0 + t0 * 4 + 8 plus the bias. When
        // both operands are d, `other` equals d and the condition below rejects it, because a
        // register cannot be its own base.
        const int other = d == rb ? ra : d == ra ? rb : -1;
        if (other > 0 && other != d && s.isCached(other) && s.isDeferred(d) && s.deferred[d].base < 0) {
            // No sum is based on d, which is deferred itself.
            s.realize(other);
            s.deferred[d].base = static_cast<int8_t>(other);
            return true;
        }
    }
    // From here on the host registers are used directly, so pending shifts and sums of the inputs
    // are worked out first. prepareWrite(d) must stay last, ahead of any instruction that changes
    // d.
    s.realize(ra);
    if (bIsRegister) s.realize(rb);
    s.prepareWrite(d);
    // The second input as an operand of the low word, or of all 64 bits
    // (which makes a cached register exact first).
    auto second32 = [&]() -> asmjit::Operand {
        // Evaluating either of these lambdas can emit code, so call them before the instruction
        // that uses the result, and never between a compare and the use of its flags.
        if (relocated) return x86::ecx;
        return bIsRegister ? s.gprOperand32(rb) : asmjit::Operand(imm(value));
    };
    auto second64 = [&]() -> asmjit::Operand {
        if (relocated) return rcx;
        return bIsRegister ? s.gprOperand(rb) : asmjit::Operand(imm(value));
    };
    // A register's 64 bits as they are held (a low-word register not made
    // exact: for bitwise work, whose low word depends on low words only).
    auto raw = [&](int reg) -> asmjit::Operand {
        if (reg == 0) return imm(0);
        if (s.isCached(reg)) return s.host(reg);
        return gprSlot(reg);
    };
    // A register outside the cache lives in its slot, which holds all 64 bits, so it counts as
    // exact.
    auto heldOf = [&](int reg) { return s.isCached(reg) ? s.held[reg] : Held::Exact; };

    switch (kind) {
    case BinaryKind::Add32: {
        // lea takes the cached registers directly; its 32-bit result is the low word.
        if (dCached && (ra == 0 || s.isCached(ra)) && (!bIsRegister || s.isCached(rb))) {
            const x86::Gp to = s.host(d).r32();
            // A constant is written with all 64 bits, so it is stored as exact and a later compare
            // or 64-bit use needs no extension.
            if (ra == 0 && bIsImmediate) {
                a.mov(s.host(d), imm(value));  // an addiu from $0: the immediate sign-extended
                s.gprStore(d, s.host(d));
                return true;
            }
            if (ra == 0) {
                a.mov(to, relocated ? x86::ecx : s.host(rb).r32());
            } else if (bIsRegister) {
                // With three operands, lea writes d without first copying ra, and it stays right
                // when d is ra or rb. Only the low words of the inputs matter for a 32-bit sum, so
                // neither has to be exact.
                a.lea(to, x86::ptr(s.host(ra), s.host(rb)));
            } else if (relocated) {
                a.lea(to, x86::ptr(s.host(ra), rcx));
            } else {
                a.lea(to, x86::ptr(s.host(ra), static_cast<int32_t>(value)));
            }
            s.gprStore(d, s.host(d), Held::Low32);
            return true;
        }
        s.gprLoad32(rax, ra);
        a.emit(x86::Inst::kIdAdd, x86::eax, second32());
        s.gprStore(d, rax, Held::Low32);
        return true;
    }
    case BinaryKind::Sub32:
        // Subtraction does not commute: when d is rb but not ra, working in d would destroy the
        // subtrahend before it is used, so that case goes through rax, as does subtracting d from
        // itself.
        if (dCached && d == ra && !(bIsRegister && rb == d)) {
            a.emit(x86::Inst::kIdSub, s.host(d).r32(), second32());
        } else {
            s.gprLoad32(rax, ra);
            a.emit(x86::Inst::kIdSub, x86::eax, second32());
            s.gprStore(d, rax, Held::Low32);
            return true;
        }
        s.gprStore(d, s.host(d), Held::Low32);
        return true;
    case BinaryKind::Add64:
    case BinaryKind::Sub64: {
        const x86::Inst::Id id = kind == BinaryKind::Add64 ? x86::Inst::kIdAdd : x86::Inst::kIdSub;
        // Full-width arithmetic needs exact inputs, so gprLoad and second64 are used here in place
        // of the low-word forms. Working in rax leaves d alone until rb has been read.
        s.gprLoad(rax, ra);
        a.emit(id, rax, second64());
        s.gprStore(d, rax);
        return true;
    }
    case BinaryKind::And:
    case BinaryKind::Or:
    case BinaryKind::Xor:
    case BinaryKind::Nor: {
        // Bitwise: the low word of the result depends on the low words only.
        Held how = heldOf(ra);
        if (bIsRegister && heldOf(rb) == Held::Low32) how = Held::Low32;
        if (kind == BinaryKind::And && bIsImmediate) how = Held::Exact;  // andi clears the upper bits
        const x86::Inst::Id id = kind == BinaryKind::And ? x86::Inst::kIdAnd
                                 : kind == BinaryKind::Xor ? x86::Inst::kIdXor
                                                           : x86::Inst::kIdOr;
        const asmjit::Operand b = relocated ? asmjit::Operand(rcx) : bIsRegister ? raw(rb) : asmjit::Operand(imm(value));
        const x86::Gp to = dCached ? s.host(d) : rax;
        // or and xor with 0 (a move) change nothing.
        const bool keeps = bIsImmediate && value == 0 && kind != BinaryKind::And;
        // Three cases by where d overlaps an input: d is ra, so operate in place; d is rb, so
        // combine ra into it; no overlap, so copy ra first. Without the middle case, the copy
        // would overwrite rb before it is read.
        if (dCached && d == ra) {
            if (!keeps) a.emit(id, to, b);
        } else if (dCached && bIsRegister && d == rb) {
            a.emit(id, to, raw(ra));  // the four are commutative
        } else {
            if (ra == 0) {
                a.xor_(to.r32(), to.r32());
            } else {
                a.emit(x86::Inst::kIdMov, to, raw(ra));
            }
            if (!keeps) a.emit(id, to, b);
        }
        if (kind == BinaryKind::Nor) a.not_(to);
        s.gprStore(d, to, how);
        return true;
    }
    case BinaryKind::Sll32:
    case BinaryKind::Srl32: {
        // A logical right shift by at least 1 leaves bit 31 clear: exact.
        const bool right = kind == BinaryKind::Srl32;
        // A shift by 0 proves nothing about bit 31: srl by 0 of 0x80000000 must read as
        // 0xFFFFFFFF80000000, so it stays Low32. A count from a register may be 0 as well and is
        // treated alike.
        const Held how = right && bIsImmediate && (value & 31) != 0 ? Held::Exact : Held::Low32;
        const x86::Gp to = dCached ? s.host(d) : rax;
        // The count has to be in rcx before `to` is loaded, because d may be the count register,
        // as in sllv t1, t0, t1.
        if (!bIsImmediate) s.gprLoad32(rcx, rb);  // the count, in cl, masked to 5 bits by the shift
        if (!(dCached && d == ra)) s.gprLoad32(to, ra);
        if (bIsImmediate) {
            if ((value & 31) != 0) {
                if (right) {
                    a.shr(to.r32(), imm(value & 31));
                } else {
                    a.shl(to.r32(), imm(value & 31));
                }
            }
        } else if (right) {
            a.shr(to.r32(), x86::cl);
        } else {
            a.shl(to.r32(), x86::cl);
        }
        s.gprStore(d, to, how);
        return true;
    }
    case BinaryKind::Sra32: {
        // The register's 64 bits shifted, then the low word of that.
        s.gprLoad(rax, ra);
        if (bIsImmediate) {
            a.sar(rax, imm(value & 31));
        } else {
            s.gprLoad32(rcx, rb);
            // A 64-bit x86 shift masks its count to 6 bits while this instruction uses 5, so a
            // count of 33 has to be cut to 1 by hand.
            a.and_(x86::ecx, imm(31));
            a.sar(rax, x86::cl);
        }
        s.gprStore(d, rax, Held::Low32);
        return true;
    }
    case BinaryKind::Sll64:
    case BinaryKind::Srl64:
    case BinaryKind::Sra64: {
        s.gprLoad(rax, ra);
        const x86::Inst::Id id = kind == BinaryKind::Sll64   ? x86::Inst::kIdShl
                                 : kind == BinaryKind::Srl64 ? x86::Inst::kIdShr
                                                             : x86::Inst::kIdSar;
        if (bIsImmediate) {
            // The 64-bit kinds use six bits of the count; in the register form below the host's
            // own masking of cl does the same.
            a.emit(id, rax, imm(value & 63));
        } else {
            s.gprLoad32(rcx, rb);
            a.emit(id, rax, x86::cl);
        }
        s.gprStore(d, rax);
        return true;
    }
    case BinaryKind::Eq:
    case BinaryKind::Ne:
    case BinaryKind::Lt:
    case BinaryKind::Le:
    case BinaryKind::Gt:
    case BinaryKind::Ge: {
        const CondCode cc = integerCondition(kind, desc.inputs.modifiers[0] == UnaryKind::AsSigned);
        // Both operands are fetched before the cmp, since making a cached register exact emits
        // code of its own. The comparison covers all 64 bits, so an upper half that is not right
        // would give a wrong answer.
        asmjit::Operand left = s.gprOperand(ra);
        const asmjit::Operand right = second64();
        // x86's cmp takes neither an immediate on the left, which is what $0 can give, nor two
        // memory operands. In those cases the left side moves to rax; a memory operand against a
        // register or an immediate can stay.
        if (!left.isReg() && !(left.isMem() && !right.isMem())) {
            a.emit(x86::Inst::kIdMov, rax, left);
            left = rax;
        }
        a.emit(x86::Inst::kIdCmp, left, right);
        const x86::Gp to = dCached ? s.host(d) : rax;
        // The flag is taken in al and widened afterwards, so d is changed only after the compare
        // has read it. The result is 0 or 1 in all 64 bits and therefore exact.
        a.set(cc, x86::al);
        a.movzx(to.r32(), x86::al);
        s.gprStore(d, to);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

// ---- binary operations -----------------------------------------------------------------------------

void LiveGenerator::binaryOperation(const BinaryOpDesc& desc, const InstrFields& fields) {
    State& s = *m_state;
    // Nothing is emitted for a result that goes to $0, not even the memory read of a load.
    if (writesZeroRegister(desc.output, fields)) return;
    const BinaryKind kind = desc.kind;
    const OperandKind in0 = desc.inputs.kinds[0];
    const OperandKind in1 = desc.inputs.kinds[1];
    // The one WordLow use accepted here is a word load into an FPU register, whose store goes
    // through storeInteger and its handling of odd registers.
    if (isWordLow(in0) || isWordLow(in1) || (isWordLow(desc.output) && kind != BinaryKind::LoadW)) return s.fail();
    const bool isLoad = kind >= BinaryKind::LoadD && kind <= BinaryKind::LoadWR;
    // Only a LO16 on the immediate of an addition or a load is accepted. Other relocations are
    // refused here, before integerOperation could put the relocated value in place of an operand
    // it does not belong to.
    if (fields.relocType != 0 &&
        !(fields.relocType == kRelocMipsLo16 && isImmediate(in1) &&
          (kind == BinaryKind::Add32 || kind == BinaryKind::Add64 || isLoad))) {
        return s.fail();
    }
    // These modifiers emit no code of their own: the shifts mask their counts, the 32-bit kinds
    // read low words, and AsSigned on the first input selects the signed condition of a compare.
    // Any other modifier fails here instead of being dropped silently.
    const UnaryKind m0 = desc.inputs.modifiers[0];
    const UnaryKind m1 = desc.inputs.modifiers[1];
    if (m0 != UnaryKind::Plain && m0 != UnaryKind::AsU32 && m0 != UnaryKind::AsSigned && m0 != UnaryKind::AsU64) {
        return s.fail();
    }
    if (m1 != UnaryKind::Plain && m1 != UnaryKind::AsSigned && m1 != UnaryKind::AsU64 && m1 != UnaryKind::Mask31 &&
        m1 != UnaryKind::Mask63) {
        return s.fail();
    }
    if (kind == BinaryKind::ConstTrue) return s.fail();
    // Must follow the checks above, since integerOperation does not repeat them for relocations or
    // modifiers.
    if (integerOperation(s, desc, fields)) return;
    x86::Assembler& a = s.a();
    const x86::Gp rax = x86::rax, rdx = x86::rdx;

    auto finish = [&](const x86::Gp& result) {
        if (!s.storeInteger(desc.output, result, fields)) s.fail();
    };
    // Computes in xmm0 and stores last, so the output may be the same FPU register as either
    // input. The kind checks keep a 4-byte operation away from double slots and the other way
    // round. `emit` supplies just the arithmetic instruction, with the second input as its memory
    // operand.
    auto floatOp = [&](bool isDouble, auto&& emit) {
        if (!isDouble && (!isSingle(in0) || !isSingle(in1) || !isSingle(desc.output))) return s.fail();
        if (isDouble && (!isDoubleSlot(in0) || !isDoubleSlot(in1) || !isDoubleSlot(desc.output))) return s.fail();
        const uint32_t size = isDouble ? 8 : 4;
        const x86::Mem b = fprSlot(operandRegister(in1, fields), size);
        if (isDouble) {
            a.movsd(x86::xmm0, fprSlot(operandRegister(in0, fields), 8));
        } else {
            a.movss(x86::xmm0, fprSlot(operandRegister(in0, fields), 4));
        }
        emit(b);
        if (isDouble) {
            a.movsd(fprSlot(operandRegister(desc.output, fields), 8), x86::xmm0);
        } else {
            a.movss(fprSlot(operandRegister(desc.output, fields), 4), x86::xmm0);
        }
    };
    // The FPU compares: ucomis* sets ZF, PF and CF all for an unordered pair.
    auto floatCompare = [&](bool isDouble, bool swap, CondCode cc, bool ordered) {
        // Only the two inputs are checked. The output goes through finish, where storeInteger
        // refuses the FPU condition if usesCondition is not set.
        if ((isDouble ? !isDoubleSlot(in0) || !isDoubleSlot(in1) : !isSingle(in0) || !isSingle(in1))) {
            return s.fail();
        }
        const uint32_t size = isDouble ? 8 : 4;
        const x86::Mem first = fprSlot(operandRegister(swap ? in1 : in0, fields), size);
        const x86::Mem second = fprSlot(operandRegister(swap ? in0 : in1, fields), size);
        if (isDouble) {
            a.movsd(x86::xmm0, first);
            a.ucomisd(x86::xmm0, second);
        } else {
            a.movss(x86::xmm0, first);
            a.ucomiss(x86::xmm0, second);
        }
        a.set(cc, x86::al);
        // Needed for equality: an unordered pair sets ZF just as an equal pair does, so the parity
        // flag has to be clear as well. Otherwise NaN would compare equal to everything.
        if (ordered) {
            a.setnp(x86::cl);
            a.and_(x86::al, x86::cl);
        }
        a.movzx(x86::eax, x86::al);
        finish(rax);
    };

    // The integer kinds reach here only with operands no table row gives them
    // (integerOperation takes every general-register form).
    switch (kind) {
    case BinaryKind::AddSingle: return floatOp(false, [&](const x86::Mem& b) { a.addss(x86::xmm0, b); });
    case BinaryKind::SubSingle: return floatOp(false, [&](const x86::Mem& b) { a.subss(x86::xmm0, b); });
    case BinaryKind::MulSingle: return floatOp(false, [&](const x86::Mem& b) { a.mulss(x86::xmm0, b); });
    case BinaryKind::DivSingle: return floatOp(false, [&](const x86::Mem& b) { a.divss(x86::xmm0, b); });
    case BinaryKind::AddDouble: return floatOp(true, [&](const x86::Mem& b) { a.addsd(x86::xmm0, b); });
    case BinaryKind::SubDouble: return floatOp(true, [&](const x86::Mem& b) { a.subsd(x86::xmm0, b); });
    case BinaryKind::MulDouble: return floatOp(true, [&](const x86::Mem& b) { a.mulsd(x86::xmm0, b); });
    case BinaryKind::DivDouble: return floatOp(true, [&](const x86::Mem& b) { a.divsd(x86::xmm0, b); });
    case BinaryKind::EqSingle: return floatCompare(false, false, CondCode::kE, true);
    // a < b is tested as b > a, with the operands swapped. "Above" needs CF clear, and an
    // unordered pair sets CF, so NaN gives false without a parity test. "Above or equal" does the
    // same for LeSingle and for the double forms.
    case BinaryKind::LtSingle: return floatCompare(false, true, CondCode::kA, false);
    case BinaryKind::LeSingle: return floatCompare(false, true, CondCode::kAE, false);
    case BinaryKind::EqDouble: return floatCompare(true, false, CondCode::kE, true);
    case BinaryKind::LtDouble: return floatCompare(true, true, CondCode::kA, false);
    case BinaryKind::LeDouble: return floatCompare(true, true, CondCode::kAE, false);
    case BinaryKind::UnorderedSingle: return floatCompare(false, false, CondCode::kP, false);
    // The unordered variants want true for NaN, so they keep the operand order and use conditions
    // that an unordered pair satisfies: ZF for equal, CF for below, either one for below or equal.
    case BinaryKind::UeqSingle: return floatCompare(false, false, CondCode::kE, false);
    case BinaryKind::UltSingle: return floatCompare(false, false, CondCode::kB, false);
    case BinaryKind::UleSingle: return floatCompare(false, false, CondCode::kBE, false);
    case BinaryKind::UnorderedDouble: return floatCompare(true, false, CondCode::kP, false);
    case BinaryKind::UeqDouble: return floatCompare(true, false, CondCode::kE, false);
    case BinaryKind::UltDouble: return floatCompare(true, false, CondCode::kB, false);
    case BinaryKind::UleDouble: return floatCompare(true, false, CondCode::kBE, false);
    case BinaryKind::ConstFalse:
        a.xor_(x86::eax, x86::eax);
        return finish(rax);
    case BinaryKind::LoadD:
    case BinaryKind::LoadW:
    case BinaryKind::LoadWU:
    case BinaryKind::LoadH:
    case BinaryKind::LoadHU:
    case BinaryKind::LoadB:
    case BinaryKind::LoadBU:
        // Reached by loads whose output is an FPU register, which integerOperation turns down. The
        // value passes through rax, and storeInteger writes four or eight of its bytes according
        // to the output kind.
        if (!addressInEax(s, in0, fields, loadFlip(kind))) return s.fail();
        loadInto(a, kind, rax);
        return finish(rax);
    case BinaryKind::LoadDL:
    case BinaryKind::LoadDR:
    case BinaryKind::LoadWL:
    case BinaryKind::LoadWR: {
        const bool isDword = kind == BinaryKind::LoadDL || kind == BinaryKind::LoadDR;
        const bool left = kind == BinaryKind::LoadDL || kind == BinaryKind::LoadWL;
        // The merge needs more scratch registers than the cache leaves: the
        // context's slots serve instead, for this instruction only.
        s.syncOut();
        // The order is syncOut, cache off, the merge, cache on, syncIn. With the cache off,
        // operand reads and the final store use the slots, so the slots must be current before the
        // merge, and the cached copies are reloaded after it.
        s.cacheOn = false;
        if (!addressInEax(s, in0, fields)) return s.fail();
        // Passing rax as `word` overwrites the aligned offset, which a load no longer needs. The
        // mask built next selects the bits that come from memory. For lwl at byte offset 1 the
        // shift is 8 and the mask 0xFFFFFF00: three bytes come from memory and the lowest byte of
        // the register stays. For lwr at the same offset the shift is 16 and the mask 0xFFFF.
        alignedWordAndShift(a, rax, isDword, left);
        if (isDword) {
            a.mov(rdx, imm(-1));
            if (left) {
                a.shl(rdx, x86::cl);
            } else {
                a.shr(rdx, x86::cl);
            }
        } else {
            // The mask is shifted as a 32-bit value so that bits leaving the word are lost, then
            // sign-extended to cover the upper half of the register as well.
            a.mov(x86::edx, imm(0xFFFFFFFFu));
            if (left) {
                a.shl(x86::edx, x86::cl);
            } else {
                a.shr(x86::edx, x86::cl);
            }
            a.movsxd(rdx, x86::edx);
        }
        if (left) {
            a.shl(rax, x86::cl);
        } else {
            a.shr(rax, x86::cl);
        }
        if (kind == BinaryKind::LoadWL) a.movsxd(rax, x86::eax);
        // For lwr the 64-bit right shift above has moved copies of the sign into bits 16 to 31 and
        // beyond. This mask removes them before the merge.
        a.and_(rax, rdx);
        a.not_(rdx);
        // The destination is also an input here: the bytes that memory does not supply come from
        // its old value.
        if (!s.loadInteger(x86::r9, desc.output, fields)) return s.fail();
        a.and_(rdx, x86::r9);
        a.or_(rdx, rax);
        // In 64-bit code the merged word is sign-extended into the whole
        // register (lwr too, when it leaves bit 31 as it was), as the
        // processor's operation gives it.
        if (!isDword) a.movsxd(rdx, x86::edx);
        finish(rdx);
        s.cacheOn = true;
        s.syncIn();
        return;
    }
    default:
        return s.fail();
    }
}

// ---- unary operations ------------------------------------------------------------------------------

void LiveGenerator::unaryOperation(const UnaryOpDesc& desc, const InstrFields& fields) {
    State& s = *m_state;
    if (writesZeroRegister(desc.output, fields)) return;
    if (isWordLow(desc.output) && isWordLow(desc.input)) return s.fail();
    const UnaryKind kind = desc.kind;
    x86::Assembler& a = s.a();
    const x86::Gp rax = x86::rax;
    auto finish = [&](const x86::Gp& result) {
        if (!s.storeInteger(desc.output, result, fields, x86::rdx)) s.fail();
    };
    auto load = [&](const x86::Gp& dst) { return s.loadInteger(dst, desc.input, fields, x86::rdx); };

    if (fields.relocType != 0) {
        // HI16 is accepted on lui alone. Its pair, the LO16, is handled in addressInEax and
        // integerOperation.
        if (kind != UnaryKind::LuiShift || desc.input != OperandKind::ImmUnsigned16 ||
            fields.relocType != kRelocMipsHi16) {
            return s.fail();
        }
        if (!s.relocatedValue(rax, fields.relocIsReference, fields.relocSection, fields.relocTargetOffset)) return;
        // Subtracting the signed low half makes up for the sign extension of the LO16 part. For
        // 0x80128000 the low half is -0x8000, so this gives 0x80130000, and the later addition of
        // -0x8000 comes back to 0x80128000.
        a.movsx(x86::rcx, x86::ax);
        a.sub(rax, x86::rcx);
        // The upper half as lui leaves it: sign-extended from 32 bits.
        a.movsxd(rax, x86::eax);
        return finish(rax);
    }

    // The float sources of the conversions, as their slots.
    auto floatInput = [&](uint32_t size) { return fprSlot(operandRegister(desc.input, fields), size); };
    auto floatOutput = [&](uint32_t size) { return fprSlot(operandRegister(desc.output, fields), size); };
    // For conversions done by a C++ helper. A host call may change registers, so syncOut writes
    // the cached ones to their slots before it and syncIn reloads them after it; finish comes
    // between the two, while rax still holds the helper's result.
    auto helperConversion = [&](bool isDouble, int64_t (*helper)(double)) {
        s.syncOut();
        if (isDouble) {
            a.movsd(x86::xmm0, floatInput(8));
        } else {
            a.cvtss2sd(x86::xmm0, floatInput(4));
        }
        s.hostCall(reinterpret_cast<const void*>(helper));
        finish(rax);
        s.syncIn();
    };
    // WordLow kinds are left out because floatInput and floatOutput address the register's own
    // slot, which is the wrong place for an odd register's low word. Those kinds have to go
    // through loadInteger and storeInteger.
    const bool inputIsFloat = isFloatRegisterKind(desc.input) && !isWordLow(desc.input);
    const bool outputIsFloat = isFloatRegisterKind(desc.output) && !isWordLow(desc.output);
    if (desc.input >= OperandKind::WordHighFd && desc.input <= OperandKind::WordHighFt) return s.fail();
    if (desc.output >= OperandKind::WordHighFd && desc.output <= OperandKind::WordHighFt) return s.fail();

    switch (kind) {
    case UnaryKind::Plain:
        if (!load(rax)) return s.fail();
        return finish(rax);
    case UnaryKind::AsS32:
    case UnaryKind::Int32Cast:
        if (!load(rax)) return s.fail();
        // loadInteger leaves a word from an FPU register zero-extended. The console's registers
        // hold words sign-extended, so 0x80000000 must become 0xFFFFFFFF80000000 here.
        a.movsxd(rax, x86::eax);
        return finish(rax);
    case UnaryKind::LuiShift:
        if (!isImmediate(desc.input)) return s.fail();
        // Computed now, as lui leaves it: 0x8012 becomes 0xFFFFFFFF80120000. The shift is done
        // unsigned so that reaching bit 31 does not overflow.
        a.mov(rax, imm(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(fields.imm16) << 16))));
        return finish(rax);
    case UnaryKind::NegSingle:
    case UnaryKind::AbsSingle:
        if (!inputIsFloat || !outputIsFloat) return s.fail();
        // Negation and absolute value change just the sign bit through an integer register. That
        // is right for zeros and keeps the payload of a NaN, where 0 - x would turn 0 into 0 and
        // not -0.
        a.mov(x86::eax, floatInput(4));
        if (kind == UnaryKind::NegSingle) {
            a.xor_(x86::eax, imm(0x80000000u));
        } else {
            a.and_(x86::eax, imm(0x7FFFFFFF));
        }
        a.mov(floatOutput(4), x86::eax);
        return;
    case UnaryKind::NegDouble:
    case UnaryKind::AbsDouble:
        if (!inputIsFloat || !outputIsFloat) return s.fail();
        a.mov(rax, floatInput(8));
        if (kind == UnaryKind::NegDouble) {
            // x86's 64-bit xor and and take no 64-bit immediate, so the sign bit is flipped or
            // cleared by its number.
            a.btc(rax, imm(63));
        } else {
            a.btr(rax, imm(63));
        }
        a.mov(floatOutput(8), rax);
        return;
    case UnaryKind::SqrtSingle:
        if (!inputIsFloat || !outputIsFloat) return s.fail();
        a.sqrtss(x86::xmm0, floatInput(4));
        a.movss(floatOutput(4), x86::xmm0);
        return;
    case UnaryKind::SqrtDouble:
        if (!inputIsFloat || !outputIsFloat) return s.fail();
        a.sqrtsd(x86::xmm0, floatInput(8));
        a.movsd(floatOutput(8), x86::xmm0);
        return;
    case UnaryKind::CvtSW:
    case UnaryKind::CvtDW:
    case UnaryKind::CvtSL:
    case UnaryKind::CvtDL: {
        if (!outputIsFloat || !load(rax)) return s.fail();
        const bool fromWord = kind == UnaryKind::CvtSW || kind == UnaryKind::CvtDW;
        const bool toSingle = kind == UnaryKind::CvtSW || kind == UnaryKind::CvtSL;
        // cvtsi2ss and cvtsi2sd write just the low part of xmm0. Clearing it first keeps the
        // conversion from waiting on whatever last wrote the register.
        a.xorps(x86::xmm0, x86::xmm0);
        // The register width selects the integer width: eax reads a signed word, rax a signed
        // long. Going from long to single is one conversion with one rounding; a detour through
        // double could round twice.
        const x86::Gp source = fromWord ? x86::eax : rax;
        if (toSingle) {
            a.cvtsi2ss(x86::xmm0, source);
            a.movss(floatOutput(4), x86::xmm0);
        } else {
            a.cvtsi2sd(x86::xmm0, source);
            a.movsd(floatOutput(8), x86::xmm0);
        }
        return;
    }
    case UnaryKind::CvtDS:
        if (!inputIsFloat || !outputIsFloat) return s.fail();
        a.cvtss2sd(x86::xmm0, floatInput(4));
        a.movsd(floatOutput(8), x86::xmm0);
        return;
    case UnaryKind::CvtSD:
        if (!inputIsFloat || !outputIsFloat) return s.fail();
        // Narrowing rounds in the current mode, while the widening in CvtDS above is exact.
        a.cvtsd2ss(x86::xmm0, floatInput(8));
        a.movss(floatOutput(4), x86::xmm0);
        return;
    // x86's conversions give the integer indefinite for NaN and out-of-range
    // values, as the runtime header's checked conversions do.
    case UnaryKind::TruncWS: if (!inputIsFloat) return s.fail(); a.cvttss2si(x86::eax, floatInput(4)); a.movsxd(rax, x86::eax); return finish(rax);
    case UnaryKind::TruncWD: if (!inputIsFloat) return s.fail(); a.cvttsd2si(x86::eax, floatInput(8)); a.movsxd(rax, x86::eax); return finish(rax);
    case UnaryKind::TruncLS: if (!inputIsFloat) return s.fail(); a.cvttss2si(rax, floatInput(4)); return finish(rax);
    case UnaryKind::TruncLD: if (!inputIsFloat) return s.fail(); a.cvttsd2si(rax, floatInput(8)); return finish(rax);
    // The current rounding mode (writeFpuControl sets it).
    case UnaryKind::CvtWS: if (!inputIsFloat) return s.fail(); a.cvtss2si(x86::eax, floatInput(4)); a.movsxd(rax, x86::eax); return finish(rax);
    case UnaryKind::CvtWD: if (!inputIsFloat) return s.fail(); a.cvtsd2si(x86::eax, floatInput(8)); a.movsxd(rax, x86::eax); return finish(rax);
    case UnaryKind::CvtLS: if (!inputIsFloat) return s.fail(); a.cvtss2si(rax, floatInput(4)); return finish(rax);
    case UnaryKind::CvtLD: if (!inputIsFloat) return s.fail(); a.cvtsd2si(rax, floatInput(8)); return finish(rax);
    // The RoundWS to FloorLD cases each fix their own rounding direction, so they use helpers that
    // do not depend on the current mode. The flag passed tells helperConversion whether the input
    // must first be widened.
    case UnaryKind::RoundWS: if (!inputIsFloat) return s.fail(); return helperConversion(false, roundToWord);
    case UnaryKind::RoundWD: if (!inputIsFloat) return s.fail(); return helperConversion(true, roundToWord);
    case UnaryKind::RoundLS: if (!inputIsFloat) return s.fail(); return helperConversion(false, roundToLong);
    case UnaryKind::RoundLD: if (!inputIsFloat) return s.fail(); return helperConversion(true, roundToLong);
    case UnaryKind::CeilWS: if (!inputIsFloat) return s.fail(); return helperConversion(false, ceilToWord);
    case UnaryKind::CeilWD: if (!inputIsFloat) return s.fail(); return helperConversion(true, ceilToWord);
    case UnaryKind::CeilLS: if (!inputIsFloat) return s.fail(); return helperConversion(false, ceilToLong);
    case UnaryKind::CeilLD: if (!inputIsFloat) return s.fail(); return helperConversion(true, ceilToLong);
    case UnaryKind::FloorWS: if (!inputIsFloat) return s.fail(); return helperConversion(false, floorToWord);
    case UnaryKind::FloorWD: if (!inputIsFloat) return s.fail(); return helperConversion(true, floorToWord);
    case UnaryKind::FloorLS: if (!inputIsFloat) return s.fail(); return helperConversion(false, floorToLong);
    case UnaryKind::FloorLD: if (!inputIsFloat) return s.fail(); return helperConversion(true, floorToLong);
    default:
        return s.fail();  // AsU32, AsSigned, AsU64, Mask31, Mask63
    }
}

// ---- stores ------------------------------------------------------------------------------------------

void LiveGenerator::storeOperation(const StoreOpDesc& desc, const InstrFields& fields) {
    State& s = *m_state;
    x86::Assembler& a = s.a();
    const bool merging = desc.kind == StoreKind::SWL || desc.kind == StoreKind::SWR || desc.kind == StoreKind::SDL ||
                         desc.kind == StoreKind::SDR;
    // The merges need more scratch registers than the cache leaves: the
    // context's slots serve instead, for this instruction only.
    if (merging) {
        s.syncOut();
        s.cacheOn = false;
    }
    const x86::Gp rdx = x86::rdx, r8 = x86::r8, mask = x86::r10;
    // The value is loaded before the address, so it needs a register that addressInEax leaves
    // alone. The merges keep it in r9 because rdx receives the aligned word from memory.
    x86::Gp value = merging ? x86::r9 : x86::rdx;
    // A word or less of a general register is stored from its low word as it
    // is held; everything else through `value`.
    const bool narrow = desc.value == OperandKind::GprRt &&
                        (desc.kind == StoreKind::SW || desc.kind == StoreKind::SH || desc.kind == StoreKind::SB);
    if (narrow && s.isCached(fields.rt)) {
        // Any pending shift or sum must be worked out before the host register is stored. No sign
        // extension is needed, since at most the low word is written.
        s.realize(fields.rt);
        value = s.host(fields.rt);
    } else if (narrow) {
        s.gprLoad32(value, fields.rt);
    } else if (!s.loadInteger(value, desc.value, fields, x86::rcx)) {
        return s.fail();
    }
    const uint32_t flip = desc.kind == StoreKind::SH ? 2 : desc.kind == StoreKind::SB ? 3 : 0;
    // Failing here covers an unsupported relocation as well, since storeOperation does not check
    // relocations itself.
    if (!addressInEax(s, OperandKind::GprRs, fields, flip)) return s.fail();
    switch (desc.kind) {
    case StoreKind::SW:
    case StoreKind::SWC1:
        a.mov(hostAt(4), value.r32());
        return;
    case StoreKind::SH:
        a.mov(hostAt(2), value.r16());
        return;
    case StoreKind::SB:
        a.mov(hostAt(1), value.r8());
        return;
    case StoreKind::SD:
    case StoreKind::SDC1:
        // Rotating in place destroys the value, which is harmless because it is in scratch rdx:
        // the narrow path that aliases a cached register covers just SW, SH and SB.
        a.rol(value, imm(32));
        a.mov(hostAt(8), value);
        return;
    case StoreKind::SWL:
    case StoreKind::SWR:
    case StoreKind::SDL:
    case StoreKind::SDR: {
        const bool isDword = desc.kind == StoreKind::SDL || desc.kind == StoreKind::SDR;
        const bool left = desc.kind == StoreKind::SDL || desc.kind == StoreKind::SWL;
        // The aligned word goes to rdx and not to rax, because rax must keep the aligned offset
        // for writing the merged word back.
        alignedWordAndShift(a, rdx, isDword, left);
        // For swl at byte offset 1 the value shifts right by 8 under the mask 0x00FFFFFF, so its
        // upper three bytes land in bytes 1 to 3 of the word and byte 0 keeps its memory contents.
        // For swr at the same offset it shifts left by 16 under the mask 0xFFFF0000, which writes
        // bytes 0 and 1.
        a.mov(r8, value);
        if (left) {
            a.shr(r8, x86::cl);
        } else {
            a.shl(r8, x86::cl);
        }
        if (isDword) {
            a.mov(mask, imm(-1));
            if (left) {
                a.shr(mask, x86::cl);
            } else {
                a.shl(mask, x86::cl);
            }
        } else {
            a.mov(mask.r32(), imm(0xFFFFFFFFu));
            if (left) {
                a.shr(mask.r32(), x86::cl);
            } else {
                a.shl(mask.r32(), x86::cl);
            }
        }
        // For swl the 64-bit right shift has brought bits of the register's upper half down into
        // the low word. The mask removes them, so it must be applied before the memory bytes are
        // or-ed in.
        a.and_(r8, mask);
        a.not_(mask);
        a.and_(rdx, mask);
        a.or_(r8, rdx);
        if (isDword) {
            // Undoes the rotation from alignedWordAndShift, so the two words go back in the order
            // in which memory holds them.
            a.rol(r8, imm(32));
            a.mov(hostAt(8), r8);
        } else {
            a.mov(hostAt(4), r8.r32());
        }
        s.cacheOn = true;
        s.syncIn();
        return;
    }
    }
    s.fail();
}

// ---- multiply and divide -----------------------------------------------------------------------------

void LiveGenerator::multiplyDivide(InstrId id, int rs, int rt) {
    State& s = *m_state;
    x86::Assembler& a = s.a();
    // The results live in S3 and S4, which stand for hi and lo only when usesHiLo is set, so
    // without it there is nowhere to put them.
    if (rs < 0 || rs > 31 || rt < 0 || rt > 31 || !s.usesHiLo) return s.fail();
    const x86::Gp rax = x86::rax, rcx = x86::rcx, rdx = x86::rdx;
    // The 32-bit forms read the low words only.
    const bool wide = id == InstrId::Dmult || id == InstrId::Dmultu || id == InstrId::Ddiv || id == InstrId::Ddivu;
    auto loadRegister = [&](const x86::Gp& dst, int reg) {
        if (wide) {
            s.gprLoad(dst, reg);
        } else {
            s.gprLoad32(dst, reg);
        }
    };
    loadRegister(rax, rs);
    loadRegister(rcx, rt);
    switch (id) {
    case InstrId::Mult:
    case InstrId::Multu:
        if (id == InstrId::Mult) {
            // gprLoad32 is relied on for the low word alone, so each 32-bit form extends its
            // operands itself: by sign here, by zero in the unsigned branch, where a 32-bit move
            // onto itself clears the upper half.
            a.movsxd(rax, x86::eax);
            a.movsxd(rcx, x86::ecx);
        } else {
            a.mov(x86::eax, x86::eax);
            a.mov(x86::ecx, x86::ecx);
        }
        // The low 64 bits of a product are the same for signed and unsigned factors, and two
        // extended 32-bit factors never need more than 64 bits, so one imul serves both forms.
        a.imul(rax, rcx);
        a.mov(S3, rax);
        // Both halves are kept sign-extended from 32 bits, even for multu: 0xFFFFFFFF * 2 =
        // 0x1FFFFFFFE gives hi 1 and lo 0xFFFFFFFFFFFFFFFE.
        a.sar(S3, imm(32));
        a.movsxd(S4, x86::eax);
        return;
    case InstrId::Dmult:
    case InstrId::Dmultu:
        if (id == InstrId::Dmult) {
            // The one-operand forms leave the full 128-bit product in rdx:rax, upper half first;
            // that is why these two kinds cannot share the two-operand imul above.
            a.imul(rcx);
        } else {
            a.mul(rcx);
        }
        a.mov(S3, rdx);
        a.mov(S4, rax);
        return;
    case InstrId::Div:
    case InstrId::Divu:
    case InstrId::Ddiv:
    case InstrId::Ddivu: {
        const bool isSigned = id == InstrId::Div || id == InstrId::Ddiv;
        if (id == InstrId::Div) {
            // The 32-bit divides run as 64-bit ones on extended operands. That also takes care of
            // -2^31 by -1: the quotient 2^31 fits in 64 bits, and its low word sign-extended is
            // the dividend again, so only Ddiv needs the special case below.
            a.movsxd(rax, x86::eax);
            a.movsxd(rcx, x86::ecx);
        } else if (id == InstrId::Divu) {
            a.mov(x86::eax, x86::eax);
            a.mov(x86::ecx, x86::ecx);
        }
        const asmjit::Label zero = a.newLabel();
        const asmjit::Label done = a.newLabel();
        if (id == InstrId::Ddiv) {
            // The most negative value by -1 would fault on the host: dividing
            // by 1 instead gives the console's lo (the dividend) and hi 0.
            const asmjit::Label plain = a.newLabel();
            a.cmp(rcx, imm(-1));
            a.jne(plain);
            // cmp has no form with a 64-bit immediate, so the constant passes through rdx. That is
            // free here, as rdx is set again before either divide.
            a.mov(rdx, imm(INT64_MIN));
            a.cmp(rax, rdx);
            a.jne(plain);
            a.mov(x86::ecx, imm(1));
            a.bind(plain);
        }
        // The host's divide faults on a zero divisor, so this test must come before it. The
        // extension above makes the 64-bit test correct for the 32-bit forms, whose upper halves
        // must not count.
        a.test(rcx, rcx);
        a.je(zero);
        if (isSigned) {
            // The host divides the 128-bit rdx:rax, so rdx must hold the sign of the dividend, or
            // zero for the unsigned form. A stale value there would give a wrong quotient or a
            // fault.
            a.cqo();
            a.idiv(rcx);
        } else {
            a.xor_(x86::edx, x86::edx);
            a.div(rcx);
        }
        if (wide) {
            a.mov(S3, rdx);
            a.mov(S4, rax);
        } else {
            // Unsigned results are sign-extended too, as console registers hold words: 0xFFFFFFFF
            // divided by 1 leaves lo as 0xFFFFFFFFFFFFFFFF.
            a.movsxd(S3, x86::edx);
            a.movsxd(S4, x86::eax);
        }
        a.jmp(done);
        a.bind(zero);
        // The console's result for a zero divisor: hi the dividend, lo -1
        // (1 for a negative signed dividend).
        if (wide) {
            a.mov(S3, rax);
        } else {
            a.movsxd(S3, x86::eax);
        }
        a.mov(S4, imm(-1));
        if (isSigned) {
            // cmov takes no immediate, so the 1 is placed in rcx, whose zero divisor is no longer
            // needed. For Div, rax was sign-extended above, so the 64-bit test sees the sign of
            // the word.
            a.mov(x86::ecx, imm(1));
            a.test(rax, rax);
            a.cmovs(S4, rcx);
        }
        a.bind(done);
        return;
    }
    default:
        return s.fail();
    }
}

}  // namespace N64Kalvo
