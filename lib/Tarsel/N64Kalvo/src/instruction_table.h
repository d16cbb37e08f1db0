// What the decoder and the disassembler know of each instruction id.
#pragma once

#include <cstdint>

#include "N64Kalvo/instruction.h"

namespace N64Kalvo::detail {

// How the operands are written.
enum class Format : uint8_t {
    None,
    RdRsRt,
    RdRtRs,
    RdRtSa,
    RdRt,
    Rs,
    Rd,
    Jalr,
    RsRt,
    ZeroRsRt,
    Syscall,
    Break,
    Trap,
    RtRsSimm,
    RtRsUimm,
    RtUimm,
    RsRtBranch,
    RsBranch,
    Branch,
    RsSimm,
    Jump,
    Call,
    Mem,
    MemFpu,
    MemCop,
    Cache,
    RtCopReg,
    RtFs,
    RtFpuControl,
    CopOperation,
    FdFsFt,
    FdFs,
    FsFt,
};

enum InstrFlag : uint8_t {
    WritesRd = 1,
    WritesRt = 2,
    Likely = 4,
    Pseudo = 8,
};

struct InstrInfo {
    const char* mnemonic;
    Format format;
    ControlKind control;
    uint8_t flags;
    uint32_t match;
    uint32_t mask;
};

const InstrInfo& infoOf(InstrId id);

}  // namespace N64Kalvo::detail
