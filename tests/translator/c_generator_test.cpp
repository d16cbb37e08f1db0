// The C generator's texts: statements of table-driven instructions (operands,
// modifiers, relocations, register 0), the text of every other operation, the
// two raised errors, and one whole function laid out by the driver.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <stdexcept>

#include "N64Kalvo/c_generator.h"
#include "mips_assembler.h"
#include "translation_fixture.h"

namespace c_generator_test {

using namespace translator_test;
using namespace N64Kalvo;

// Filled by position in the rows, so {5, 2, 0x120, false} is type, section, offset, reference;
// reordering the members would silently change what the rows mean. A row that passes {} gets type
// 0, and its immediate is printed as a plain number.
struct Reloc {
    // MIPS ELF relocation number. In the rows below, 5 turns the immediate into RELOC_HI16 and 6
    // into RELOC_LO16, while 4 is rejected by ImpossibleCasesRaiseBeforeWriting.
    uint8_t type = 0;
    uint32_t section = 0;
    uint32_t offset = 0;
    // Switches the macro to its REF_ form: the same section 2 and offset 0x120 give RELOC_HI16(2,
    // 0X120) when false and REF_RELOC_HI16(2, 0X120) when true.
    bool reference = false;
};

// The statement the C generator writes for `word` through its table row.
std::string statement(uint32_t word, Reloc reloc = {}) {
    // One fixed address serves every row, because the expected texts contain no address; even the
    // branch rows expect only the condition and the opening brace.
    const Instruction instruction(word, 0x80001000);
    InstrFields fields = fieldsOf(instruction);
    // The instruction word has no room for relocation data, so it is laid over the decoded fields
    // here, before a generator method reads them.
    fields.relocType = reloc.type;
    fields.relocSection = reloc.section;
    fields.relocTargetOffset = reloc.offset;
    fields.relocIsReference = reloc.reference;
    // A fresh stream for each call, so the returned string holds the text of this one word and
    // nothing left from an earlier row.
    std::ostringstream out;
    CGenerator generator(out);
    // The four tables are searched in turn, and the first one with a row for the instruction id
    // decides which generator method runs. Each lookup gives a null pointer when it has no row,
    // which moves the search on to the next table.
    if (const BinaryOpDesc* op = findBinaryOp(instruction.id())) {
        generator.binaryOperation(*op, fields);
    } else if (const UnaryOpDesc* op = findUnaryOp(instruction.id())) {
        generator.unaryOperation(*op, fields);
    } else if (const BranchOpDesc* op = findBranchOp(instruction.id())) {
        // Writes the opening line only, such as "if (ctx->r4 == 0) {" for beq. The jump and the
        // closing brace are separate operations, checked in TextOfEveryOtherOperation.
        generator.openBranch(*op, fields);
    } else if (const StoreOpDesc* op = findStoreOp(instruction.id())) {
        generator.storeOperation(*op, fields);
    } else {
        // Without this failure, a missing table row would look the same as an instruction that
        // rightly writes nothing, such as addiu into r0, since both return an empty string.
        // ADD_FAILURE does not return, so it can be used in a function that returns a value.
        ADD_FAILURE() << "no table row for " << instruction.disassemble();
    }
    return out.str();
}

// Builds a coprocessor 1 arithmetic word. The parameters are not in bit order: fn comes second but
// fills the lowest six bits. Example: mul.d with fmt 17, fn 2, ft 4, fs 2, fd 0 gives 0x46241002,
// written as MUL_D(ctx->f2.d, ctx->f4.d), so fs is the left operand. Nothing is masked, so a value
// too wide for its field would spill into its neighbour.
constexpr uint32_t fpu(uint32_t fmt, uint32_t fn, uint32_t ft, uint32_t fs, uint32_t fd) {
    return 0x44000000u | fmt << 21 | ft << 16 | fs << 11 | fd << 6 | fn;
}
constexpr uint32_t kSingle = 16, kDouble = 17;

struct StatementRow {
    // Shown by SCOPED_TRACE when the row fails, so it should identify the case without a look at
    // the encoded word.
    const char* name;
    uint32_t word;
    Reloc reloc;
    // The exact text, including the final newline; an empty string means that the instruction must
    // write nothing.
    const char* text;
};

TEST(CGenerator, StatementsOfTableDrivenInstructions) {
    // Operand order differs by direction: loads write MEM_W(base, offset), stores MEM_W(offset,
    // base). Immediates are upper-case hex with the sign in front, so 0xFFFF reads as -0X1 for
    // addiu but 0XFFFF for ori. Odd float registers go through f_odd: f5 gives index (5 - 1) * 2 =
    // 8. As a source register 0 becomes the literal 0; as a destination it suppresses the whole
    // statement.
    const StatementRow rows[] = {
        // The worked examples.
        {"addiu r2 = r4 + 0x10", addiu(2, 4, 0x10), {}, "ctx->r2 = ADD32(ctx->r4, 0X10);\n"},
        {"sltu r2 = r4 < r5", special(4, 5, 2, 0, 0x2B), {}, "ctx->r2 = ctx->r4 < ctx->r5 ? 1 : 0;\n"},
        {"bltz r4", immediate(0x01, 4, 0, 3), {}, "if (SIGNED(ctx->r4) < 0) {\n"},
        {"bc1f", 0x45000003, {}, "if (!c1cs) {\n"},
        {"bc1t", 0x45010003, {}, "if (c1cs) {\n"},
        {"lw r2 from -8(r4)", lw(2, -8, 4), {}, "ctx->r2 = MEM_W(ctx->r4, -0X8);\n"},
        {"lwl r2 from 3(r4)", immediate(0x22, 4, 2, 3), {}, "ctx->r2 = do_lwl(rdram, ctx->r2, ctx->r4, 0X3);\n"},
        {"dsll32 r2 = r3 by 4", special(0, 3, 2, 4, 0x3C), {}, "ctx->r2 = ctx->r3 << (4 + 32);\n"},
        {"addiu r2 = r0 + 1", addiu(2, 0, 1), {}, "ctx->r2 = ADD32(0, 0X1);\n"},
        {"mtc1 r4 to f1", 0x44800000 | 4 << 16 | 1 << 11, {}, "ctx->f_odd[(1 - 1) * 2] = ctx->r4;\n"},
        {"c.f.s", fpu(kSingle, 0x30, 4, 2, 0), {}, "c1cs = 0;\n"},
        {"sw r4 at 0x10(r29)", sw(4, 0x10, 29), {}, "MEM_W(0X10, ctx->r29) = ctx->r4;\n"},
        {"sd r4 at 0x10(r29)", immediate(0x3F, 29, 4, 0x10), {}, "SD(ctx->r4, 0X10, ctx->r29);\n"},
        {"swl r4 at 0x10(r29)", immediate(0x2A, 29, 4, 0x10), {}, "do_swl(rdram, 0X10, ctx->r29, ctx->r4);\n"},
        {"lui r1, HI16 of section 2 + 0x120", lui(1, 0), {5, 2, 0x120, false},
         "ctx->r1 = S32(RELOC_HI16(2, 0X120) << 16);\n"},
        {"the same on a base-game symbol", lui(1, 0), {5, 2, 0x120, true},
         "ctx->r1 = S32(REF_RELOC_HI16(2, 0X120) << 16);\n"},
        {"addiu with LO16 of section 2 + 0x120", addiu(1, 1, 0), {6, 2, 0x120, false},
         "ctx->r1 = ADD32(ctx->r1, (int16_t)RELOC_LO16(2, 0X120));\n"},
        // Register 0, odd and even word views, immediates at their edges.
        {"addiu r0 = r4 + 1 writes nothing", addiu(0, 4, 1), {}, ""},
        {"mfhi r0 writes nothing", mfhi(0), {}, ""},
        {"mfhi r2", mfhi(2), {}, "ctx->r2 = hi;\n"},
        {"mfc1 from odd f5", mfc1(2, 5), {}, "ctx->r2 = (int32_t)ctx->f_odd[(5 - 1) * 2];\n"},
        {"mfc1 from even f4", mfc1(2, 4), {}, "ctx->r2 = (int32_t)ctx->f4.u32l;\n"},
        {"immediate 0", ori(2, 4, 0), {}, "ctx->r2 = ctx->r4 | 0X0;\n"},
        {"unsigned 0xFFFF", ori(2, 4, 0xFFFF), {}, "ctx->r2 = ctx->r4 | 0XFFFF;\n"},
        {"signed 0xFFFF", addiu(2, 4, -1), {}, "ctx->r2 = ADD32(ctx->r4, -0X1);\n"},
        {"sltiu with 0xFFFC compares unsigned with the extended value", immediate(0x0B, 4, 2, 0xFFFC), {},
         "ctx->r2 = ctx->r4 < -0X4 ? 1 : 0;\n"},
        {"a store with a relocated offset", sw(4, 0, 29), {6, 1, 8, false},
         "MEM_W((int16_t)RELOC_LO16(1, 0X8), ctx->r29) = ctx->r4;\n"},
        {"lui of a plain immediate", lui(2, 0x8040), {}, "ctx->r2 = S32(0X8040 << 16);\n"},
        // Operators and modifiers.
        {"nor", special(4, 5, 2, 0, 0x27), {}, "ctx->r2 = ~(ctx->r4 | ctx->r5);\n"},
        {"negu", special(0, 5, 2, 0, 0x23), {}, "ctx->r2 = SUB32(0, ctx->r5);\n"},
        {"srl", special(0, 3, 2, 4, 0x02), {}, "ctx->r2 = S32(U32(ctx->r3) >> 4);\n"},
        {"srav", special(4, 3, 2, 0, 0x07), {}, "ctx->r2 = S32(SIGNED(ctx->r3) >> (ctx->r4 & 31));\n"},
        {"dsrlv", special(4, 3, 2, 0, 0x16), {}, "ctx->r2 = ctx->r3 >> (ctx->r4 & 63);\n"},
        {"beq against register 0", beq(4, 0, 3), {}, "if (ctx->r4 == 0) {\n"},
        {"mul.d", fpu(kDouble, 0x02, 4, 2, 0), {}, "ctx->f0.d = MUL_D(ctx->f2.d, ctx->f4.d);\n"},
        {"neg.s", fpu(kSingle, 0x07, 0, 2, 0), {}, "ctx->f0.fl = -ctx->f2.fl;\n"},
        {"sqrt.d", fpu(kDouble, 0x04, 0, 2, 0), {}, "ctx->f0.d = sqrt(ctx->f2.d);\n"},
        {"cvt.w.s", fpu(kSingle, 0x24, 0, 2, 0), {}, "ctx->f0.u32l = CVT_W_S(ctx->f2.fl);\n"},
        {"round.w.s goes through the header's checked conversion", fpu(kSingle, 0x0C, 0, 2, 0), {},
         "ctx->f0.u32l = ROUND_W_S(ctx->f2.fl);\n"},
        {"ceil.w.d", fpu(kDouble, 0x0E, 0, 2, 0), {}, "ctx->f0.u32l = CEIL_W_D(ctx->f2.d);\n"},
        {"floor.w.s", fpu(kSingle, 0x0F, 0, 2, 0), {}, "ctx->f0.u32l = FLOOR_W_S(ctx->f2.fl);\n"},
        {"c.ole.s", fpu(kSingle, 0x36, 4, 2, 0), {}, "c1cs = ctx->f2.fl <= ctx->f4.fl;\n"},
        {"c.un.s is true for NaN", fpu(kSingle, 0x31, 4, 2, 0), {}, "c1cs = C_UN(ctx->f2.fl, ctx->f4.fl);\n"},
        {"c.ueq.s", fpu(kSingle, 0x33, 4, 2, 0), {}, "c1cs = C_UEQ(ctx->f2.fl, ctx->f4.fl);\n"},
        {"c.ult.d", fpu(kDouble, 0x35, 4, 2, 0), {}, "c1cs = C_ULT(ctx->f2.d, ctx->f4.d);\n"},
        {"c.ngt.d", fpu(kDouble, 0x3F, 4, 2, 0), {}, "c1cs = C_ULE(ctx->f2.d, ctx->f4.d);\n"},
        {"ldc1", immediate(0x35, 29, 2, 8), {}, "ctx->f2.u64 = LD(ctx->r29, 0X8);\n"},
        {"lwc1 into odd f3", lwc1(3, 8, 29), {}, "ctx->f_odd[(3 - 1) * 2] = MEM_W(ctx->r29, 0X8);\n"},
        {"swc1 from odd f3", immediate(0x39, 29, 3, 8), {}, "MEM_W(0X8, ctx->r29) = ctx->f_odd[(3 - 1) * 2];\n"},
        {"sdc1", sdc1(2, 8, 29), {}, "SD(ctx->f2.u64, 0X8, ctx->r29);\n"},
        {"sb", immediate(0x28, 29, 4, -1), {}, "MEM_B(-0X1, ctx->r29) = ctx->r4;\n"},
        {"ldr", immediate(0x1B, 4, 2, 7), {}, "ctx->r2 = do_ldr(rdram, ctx->r2, ctx->r4, 0X7);\n"},
    };
    for (const StatementRow& row : rows) {
        // Also labels the failure raised inside statement() when no table has a row for the word.
        SCOPED_TRACE(row.name);
        // statement() returns a std::string, so this compares characters, not pointers. EXPECT
        // lets the remaining rows run after a mismatch.
        EXPECT_EQ(statement(row.word, row.reloc), row.text);
    }
}

TEST(CGenerator, TextOfEveryOtherOperation) {
    TranslationContext context;
    // Two entries with only the second one named, so the callLocalFunction row passes only if
    // index 1 is really used; eventSymbols is set up the same way.
    context.functions.resize(2);
    context.functions[1].name = "callee";
    // Reached through section value 0xFFFD in the rows below, while 0xFFFC selects eventSymbols
    // and the ordinary section 2 selects referenceSymbols.
    context.importSymbols.resize(1);
    context.importSymbols[0].name = "imported";
    context.eventSymbols.resize(2);
    context.eventSymbols[1].name = "on_event";
    context.referenceSymbols = {{"game_function", 0, 0x40, true}};
    JumpTable table;
    table.vram = 0x80001080;
    // The address that names the addend variable. declareTableAddend and openJumpTable both derive
    // jr_addend_80001010 from it, so the switch reads the variable that the declaration filled.
    // The addend is a byte offset into four-byte entries, hence the shift: 8 >> 2 selects case 2.
    table.jrVram = 0x80001010;

    struct Row {
        const char* name;
        // Some rows capture context and table by reference, so those calls see the state at the
        // time they run, not at the time the row is built.
        std::function<void(CGenerator&)> call;
        const char* text;
    };
    // The pieces depend on each other once joined. hi, lo, result and c1cs are declared by
    // beginFunction and used by the arithmetic and branch texts. The semicolon in endFunction
    // gives a label at the very end of the body a statement to stand on. checkFloatMode, checkNan
    // and writeStatusRegister end without a newline, so whatever is written next continues their
    // line. The addend is assigned after its declaration because C++ rejects a goto that jumps
    // past an initialised variable.
    const Row rows[] = {
        {"beginFunction", [](CGenerator& g) { g.beginFunction("f", 0); },
         "KALVO_FUNC void f(uint8_t* rdram, kalvo_context* ctx) {\n    uint64_t hi = 0, lo = 0, result = 0;\n"
         "    int c1cs = 0;\n"},
        {"endFunction", [](CGenerator& g) { g.endFunction(); }, ";}\n"},
        {"callByConstantAddress", [](CGenerator& g) { g.callByConstantAddress(0x80001234); },
         "LOOKUP_FUNC(0x80001234)(rdram, ctx);\n"},
        {"callByRegister", [](CGenerator& g) { g.callByRegister(25); }, "LOOKUP_FUNC(ctx->r25)(rdram, ctx);\n"},
        {"callReferenceSymbol of an import", [&](CGenerator& g) { g.callReferenceSymbol(context, 0xFFFD, 0, 0); },
         "imported(rdram, ctx);\n"},
        {"callReferenceSymbol of an event", [&](CGenerator& g) { g.callReferenceSymbol(context, 0xFFFC, 1, 0); },
         "on_event(rdram, ctx);\n"},
        {"callReferenceSymbol of a game function", [&](CGenerator& g) { g.callReferenceSymbol(context, 2, 0, 0x40); },
         "game_function(rdram, ctx);\n"},
        {"callLocalFunction", [&](CGenerator& g) { g.callLocalFunction(context, 1); }, "callee(rdram, ctx);\n"},
        {"callNamedFunction", [](CGenerator& g) { g.callNamedFunction("static_1_80400120"); },
         "static_1_80400120(rdram, ctx);\n"},
        {"jumpToLabel", [](CGenerator& g) { g.jumpToLabel("L_80001000"); }, "    goto L_80001000;\n"},
        {"placeLabel", [](CGenerator& g) { g.placeLabel("skip_0"); }, "skip_0:\n"},
        {"declareTableAddend: declared without an initialiser", [&](CGenerator& g) { g.declareTableAddend(table, 9); },
         "gpr jr_addend_80001010; jr_addend_80001010 = ctx->r9;\n"},
        {"closeBranch", [](CGenerator& g) { g.closeBranch(); }, "}\n"},
        {"openJumpTable", [&](CGenerator& g) { g.openJumpTable(context, table, 8); },
         "switch (jr_addend_80001010 >> 2) {\n"},
        {"jumpTableCase", [](CGenerator& g) { g.jumpTableCase(2, "L_80001028"); }, "case 2: goto L_80001028; break;\n"},
        {"jumpTableFallback", [](CGenerator& g) { g.jumpTableFallback(0x80001010, 0x80001080); },
         "default: switch_error(__func__, 0x80001010, 0x80001080);\n"},
        {"closeJumpTable", [](CGenerator& g) { g.closeJumpTable(); }, "}\n"},
        {"returnFromFunction", [&](CGenerator& g) { g.returnFromFunction(context, 0); }, "return;\n"},
        {"checkFloatMode", [](CGenerator& g) { g.checkFloatMode(2); }, "CHECK_FR(ctx, 2);\n    "},
        {"checkNan of a single", [](CGenerator& g) { g.checkNan(2, false); }, "NAN_CHECK(ctx->f2.fl); "},
        {"checkNan of a double", [](CGenerator& g) { g.checkNan(4, true); }, "NAN_CHECK(ctx->f4.d); "},
        {"readStatusRegister", [](CGenerator& g) { g.readStatusRegister(8); }, "ctx->r8 = cop0_status_read(ctx);\n"},
        {"readStatusRegister into r0", [](CGenerator& g) { g.readStatusRegister(0); }, ""},
        {"writeStatusRegister leaves the line open", [](CGenerator& g) { g.writeStatusRegister(8); },
         "cop0_status_write(ctx, ctx->r8);"},
        {"writeStatusRegister of r0", [](CGenerator& g) { g.writeStatusRegister(0); }, "cop0_status_write(ctx, 0);"},
        {"readFpuControl", [](CGenerator& g) { g.readFpuControl(8); }, "ctx->r8 = get_cop1_cs();\n"},
        {"readFpuControl into r0", [](CGenerator& g) { g.readFpuControl(0); }, ""},
        {"writeFpuControl", [](CGenerator& g) { g.writeFpuControl(8); }, "set_cop1_cs(ctx->r8);\n"},
        {"mult", [](CGenerator& g) { g.multiplyDivide(InstrId::Mult, 4, 5); },
         "result = S64(S32(ctx->r4)) * S64(S32(ctx->r5)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {"multu", [](CGenerator& g) { g.multiplyDivide(InstrId::Multu, 4, 0); },
         "result = U64(U32(ctx->r4)) * U64(U32(0)); lo = S32(result >> 0); hi = S32(result >> 32);\n"},
        {"div divides through the header", [](CGenerator& g) { g.multiplyDivide(InstrId::Div, 4, 5); },
         "DIV32(S32(ctx->r4), S32(ctx->r5), &lo, &hi);\n"},
        {"divu divides through the header", [](CGenerator& g) { g.multiplyDivide(InstrId::Divu, 4, 5); },
         "DIVU32(U32(ctx->r4), U32(ctx->r5), &lo, &hi);\n"},
        {"dmult", [](CGenerator& g) { g.multiplyDivide(InstrId::Dmult, 4, 5); },
         "DMULT(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {"dmultu", [](CGenerator& g) { g.multiplyDivide(InstrId::Dmultu, 4, 5); },
         "DMULTU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {"ddiv", [](CGenerator& g) { g.multiplyDivide(InstrId::Ddiv, 4, 5); },
         "DDIV(S64(ctx->r4), S64(ctx->r5), &lo, &hi);\n"},
        {"ddivu", [](CGenerator& g) { g.multiplyDivide(InstrId::Ddivu, 4, 5); },
         "DDIVU(U64(ctx->r4), U64(ctx->r5), &lo, &hi);\n"},
        {"another instruction id", [](CGenerator& g) { g.multiplyDivide(InstrId::Teq, 4, 5); }, ""},
        {"systemCall", [](CGenerator& g) { g.systemCall(0x80001000); },
         "kalvo_syscall_handler(rdram, ctx, 0x80001000);\n"},
        {"breakTrap in decimal", [](CGenerator& g) { g.breakTrap(0x80001000); }, "do_break(2147487744);\n"},
        {"pauseSelf", [](CGenerator& g) { g.pauseSelf(); }, "pause_self(rdram);\n"},
        {"triggerModEvent", [](CGenerator& g) { g.triggerModEvent(3); },
         "kalvo_trigger_event(rdram, ctx, base_event_index + 3);\n"},
        {"comment", [](CGenerator& g) { g.comment("0x80001000: addiu t0,t0,1"); }, "// 0x80001000: addiu t0,t0,1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own stream and generator, so the order of the rows has no effect on
        // the texts.
        std::ostringstream out;
        CGenerator generator(out);
        row.call(generator);
        EXPECT_EQ(out.str(), row.text);
    }

    // Set only after the loop, because the returnFromFunction row uses this same context and
    // expects a bare return.
    context.traceMode = true;
    std::ostringstream traced;
    CGenerator generator(traced);
    generator.returnFromFunction(context, 0);
    // The trace line has to come before the return to be reached at all. It takes the place where
    // the return would have started, so the return brings its own four spaces.
    EXPECT_EQ(traced.str(), "TRACE_RETURN()\n    return;\n");
}

TEST(CGenerator, ImpossibleCasesRaiseBeforeWriting) {
    // Runs one call on a new generator and hands back the error's message. If nothing is thrown
    // the message stays empty, and the caller's comparison with the expected text fails.
    const auto raised = [](const std::function<void(CGenerator&)>& call) {
        std::ostringstream out;
        CGenerator generator(out);
        std::string message;
        try {
            call(generator);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // The error must come before the first character is written, or half a statement such as
        // "ctx->r2 = " would be left in the output.
        EXPECT_EQ(out.str(), "");
        return message;
    };
    // An ordinary addiu whose plain form is accepted in the first test, so the relocation type set
    // next is the only thing that can raise the error.
    InstrFields jumpRelocated = fieldsOf(Instruction(addiu(2, 4, 0x10), 0x80001000));
    jumpRelocated.relocType = 4;
    EXPECT_EQ(raised([&](CGenerator& g) { g.binaryOperation(*findBinaryOp(InstrId::Addiu), jumpRelocated); }),
              "Unexpected reloc type 4\n");
    // Reuses the fields decoded from addiu; that is enough here, because the expected error
    // concerns the relocation and not the store's operands.
    EXPECT_EQ(raised([&](CGenerator& g) { g.storeOperation(*findStoreOp(InstrId::Sw), jumpRelocated); }),
              "Unexpected reloc type 4\n");
    StoreOpDesc unknown;
    // The cast makes a kind for which the generator has no text. The fields passed with it come
    // from a valid sw without a relocation, so the relocation error cannot be raised in its place.
    unknown.kind = static_cast<StoreKind>(10);
    EXPECT_EQ(raised([&](CGenerator& g) { g.storeOperation(unknown, fieldsOf(Instruction(sw(4, 0, 29), 0))); }),
              "Unhandled store op");
    // The C entry lets the error out of the function's translation.
    ContextBuilder c;
    c.function("f", ContextBuilder::kBase, {addiu(2, 4, 0x10), jr(kRa), nop()});
    // Together with the type 4 entry on the first instruction, this brings the same bad relocation
    // in through the context instead of through hand-set fields.
    c.context.sections[0].relocatable = true;
    c.reloc(0, ContextBuilder::kBase, 4, 0, 0);
    std::ostringstream out;
    // The failure arrives as an exception, not as a false return value. The content of out is not
    // checked, so this says nothing about text written before the error.
    EXPECT_THROW(translateFunctionToC(c.context, 0, out, {}, false), std::runtime_error);
}

TEST(CGenerator, AWholeFunctionLaidOutByTheDriver) {
    // Equals 0x80001000, as the expected comments show; those addresses and the label L_80001014
    // are spelled out as literals, so a different base would break the comparison.
    constexpr uint32_t F = ContextBuilder::kBase;
    ContextBuilder c;
    // Covers three kinds of delay slot: jal, whose slot runs before the call; bnel, whose slot
    // runs only when the branch is taken; and jr, whose slot runs before the return. The branch at
    // F + 12 targets F + 20, which is 0x80001014, the jr itself, so that instruction needs a
    // label.
    c.function("f", F,
               {ori(8, kZero, 1), jal(F + 0x40), addu(4, 8, kZero), bnel(10, kZero, offsetTo(F + 12, F + 20)),
                lw(9, 0, 8), jr(kRa), addiu(9, 9, 1)});
    // Placed at the address the jal targets, F + 0x40, so the call can be written by name as
    // g(rdram, ctx).
    c.function("g", F + 0x40, {jr(kRa), nop()});
    std::ostringstream out;
    // ASSERT stops the test here if translation fails, since comparing the text would then only
    // add noise.
    ASSERT_TRUE(translateFunctionToC(c.context, 0, out, {}, false));
    // Each delay slot appears twice: once where it takes effect, and once at its own address.
    // After the call, goto after_0 jumps over the second copy, so the addu is not run twice. For
    // bnel the first copy sits inside the if, and goto skip_0 passes the second when the branch is
    // not taken. After jr, the return already keeps the second copy from running.
    EXPECT_EQ(out.str(),
              "KALVO_FUNC void f(uint8_t* rdram, kalvo_context* ctx) {\n"
              "    uint64_t hi = 0, lo = 0, result = 0;\n"
              "    int c1cs = 0;\n"
              "    // 0x80001000: ori t0,zero,0x1\n"
              "    ctx->r8 = 0 | 0X1;\n"
              "    // 0x80001004: jal 0x80001040\n"
              "    // 0x80001008: addu a0,t0,zero\n"
              "    ctx->r4 = ADD32(ctx->r8, 0);\n"
              "    g(rdram, ctx);\n"
              "        goto after_0;\n"
              "    // 0x80001008: addu a0,t0,zero\n"
              "    ctx->r4 = ADD32(ctx->r8, 0);\n"
              "    after_0:\n"
              "    // 0x8000100C: bnel t2,zero,L_80001014\n"
              "    if (ctx->r10 != 0) {\n"
              "        // 0x80001010: lw t1,0(t0)\n"
              "        ctx->r9 = MEM_W(ctx->r8, 0X0);\n"
              "            goto L_80001014;\n"
              "    }\n"
              "    goto skip_0;\n"
              "    // 0x80001010: lw t1,0(t0)\n"
              "    ctx->r9 = MEM_W(ctx->r8, 0X0);\n"
              "    skip_0:\n"
              "L_80001014:\n"
              "    // 0x80001014: jr ra\n"
              "    // 0x80001018: addiu t1,t1,1\n"
              "    ctx->r9 = ADD32(ctx->r9, 0X1);\n"
              "    return;\n"
              "    // 0x80001018: addiu t1,t1,1\n"
              "    ctx->r9 = ADD32(ctx->r9, 0X1);\n"
              ";}\n");
}

}  // namespace
