// Calls, jumps and branches through the whole driver with a recording
// generator: what each transfer of control becomes, which function a jal
// reaches, and what is refused, with the message and its stream per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "mips_assembler.h"
#include "translation_fixture.h"

namespace control_test {

using namespace translator_test;
using Strings = std::vector<std::string>;

constexpr uint32_t F = ContextBuilder::kBase;
constexpr uint32_t G = F + 0x40;  // where a second function starts
constexpr uint32_t kT0 = 8, kT1 = 9, kT9 = 25, kA0 = 4, kV0 = 2;
constexpr uint32_t kElsewhere = 0x80600000;  // outside section 0

// Address of the instruction at a zero-based index in f; at(8) is 0x80001020.
uint32_t at(uint32_t index) { return F + 4 * index; }

// One translation of function 0. The last op also says whether the row expects success: a list
// that does not end in "endFunction" is a refusal. For a refusal, err holds only the specific
// message, since the loop appends the closing line they all share. An out or err left at its
// default means that the stream must stay empty.
struct ControlRow {
    const char* name;
    std::function<void(ContextBuilder&)> build;  // function 0 is "f" at F
    Strings ops;
    const char* out = "";
    const char* err = "";
};

// g becomes function 1, the number seen in "callLocalFunction 1". There are 0x40 bytes between F
// and G, so the code of f can be at most 16 instructions long before it runs into g.
void withCallee(ContextBuilder& c, const std::vector<uint32_t>& code) {
    c.function("f", F, code);
    c.function("g", G, {jr(kRa), nop()});
}

// Functions called "other" at kElsewhere in two more sections; `relocatable`
// and `words` per section.
void candidates(ContextBuilder& c, std::initializer_list<std::pair<bool, bool>> sections) {
    // f has to be added first: the rows translate function 0, and the candidates are then numbered
    // from 1 in the order of the list.
    c.function("f", F, {jal(kElsewhere), nop()});
    uint32_t vram = 0x80700000;
    for (const auto& [relocatable, words] : sections) {
        const uint16_t s = c.section(vram, 0x100, relocatable);
        vram += 0x100;
        N64Kalvo::FunctionInfo other;
        other.name = "other";
        // The address lies outside the section the function is assigned to, so a candidate is tied
        // to its section by sectionIndex alone.
        other.vram = kElsewhere;
        other.sectionIndex = s;
        if (words) other.words = {0x08000003, 0};
        // The index is taken before the function is appended, when the size is still the index it
        // is about to get. Swapping these two lines would register an index one too high.
        c.context.functionsByVram[kElsewhere].push_back(c.context.functions.size());
        c.context.functions.push_back(other);
    }
}

// Expected ops when f is just a jal and a nop. The nop in the slot produces no op, and the call is
// followed by a jump to the label of its return point even though that label comes next.
const Strings kCallThenReturnPoint(const std::string& call) {
    return {"beginFunction f 0", call, "jumpToLabel after_0", "placeLabel after_0", "endFunction"};
}

TEST(CallsJumpsAndBranches, EveryTransfer) {
    // Second line of the error stream for each refused row, after the message that gives the
    // reason.
    const std::string refused = "Could not translate f: no code is produced for it\n";
    const ControlRow rows[] = {
        {"j to itself is the idle loop, without its slot",
         [](ContextBuilder& c) { c.function("f", F, {j(F), addiu(kT0, kT0, 1)}); },
         {"beginFunction f 0", "placeLabel L_80001000", "pauseSelf", "binaryOperation Add32", "endFunction"}},
        {"a conditional branch to itself jumps to its own label",
         [](ContextBuilder& c) { c.function("f", F, {beq(kT0, kT1, offsetTo(F, F)), addiu(kT0, kT0, 1)}); },
         {"beginFunction f 0", "placeLabel L_80001000", "openBranch Eq", "binaryOperation Add32",
          "jumpToLabel L_80001000", "closeBranch", "binaryOperation Add32", "endFunction"}},
        {"j to another function is a tail call",
         [](ContextBuilder& c) { withCallee(c, {j(G), addiu(kT0, kT0, 1)}); },
         {"beginFunction f 0", "binaryOperation Add32", "callLocalFunction 1", "returnFromFunction 0",
          "binaryOperation Add32", "endFunction"},
         "[Info] Tail call in f to 0x80001040\n"},
        {"j anywhere else is refused", [](ContextBuilder& c) { c.function("f", F, {j(G + 4), nop()}); },
         {"beginFunction f 0"},
         "",
         "Unhandled branch in f at 0x80001000 to 0x80001044\n"},
        {"a conditional branch to another function is a tail call",
         [](ContextBuilder& c) { withCallee(c, {bne(kA0, kZero, offsetTo(F, G)), addiu(kT0, kT0, 1), jr(kRa), nop()}); },
         {"beginFunction f 0", "openBranch Ne", "binaryOperation Add32", "callLocalFunction 1", "returnFromFunction 0",
          "closeBranch", "binaryOperation Add32", "returnFromFunction 0", "endFunction"},
         "Tail call in f to 0x80001040\n"},
        {"a conditional branch out of the function where no function starts is refused",
         [](ContextBuilder& c) { c.function("f", F, {bne(kA0, kZero, offsetTo(F, G + 4)), nop()}); },
         {"beginFunction f 0", "openBranch Ne"},
         "",
         "Function f is branching outside of the function (to 0x80001044)\n"},
        {"a jal as the last instruction still jumps to its return point",
         [](ContextBuilder& c) { withCallee(c, {addiu(kT0, kT0, 1), jal(G)}); },
         {"beginFunction f 0", "binaryOperation Add32", "callLocalFunction 1", "jumpToLabel after_0", "endFunction"}},
        {"useLookupForAllCalls makes every jal a lookup, silently",
         [](ContextBuilder& c) {
             // Without the flag this jal would resolve to function 1. With it the op carries the
             // address instead of an index, and neither stream gets a message, unlike the
             // ambiguous case below that also ends in a lookup.
             withCallee(c, {jal(G), nop()});
             c.context.useLookupForAllCalls = true;
         },
         kCallThenReturnPoint("callByConstantAddress 0x80001040")},
        {"a function of the caller's own section wins",
         [](ContextBuilder& c) {
             // The function in the other section is added first and becomes function 1, the one in
             // the caller's section function 2. Expecting 2 shows that the section decides and not
             // the order in which the functions were added.
             c.function("f", F, {jal(G), nop()});
             c.section(0x80500000, 0x100);
             c.function("in_other_section", G, {jr(kRa), nop()}, 1);
             c.function("in_own_section", G, {jr(kRa), nop()}, 0);
         },
         kCallThenReturnPoint("callLocalFunction 2")},
        {"two fixed candidates elsewhere: a run-time lookup", [](ContextBuilder& c) { candidates(c, {{false, true}, {false, true}}); },
         kCallThenReturnPoint("callByConstantAddress 0x80600000"),
         "",
         "[Info] Ambiguous jal target 0x80600000 in function f, falling back to function lookup\n"},
        {"a relocatable candidate does not count", [](ContextBuilder& c) { candidates(c, {{true, true}, {false, true}}); },
         kCallThenReturnPoint("callLocalFunction 2")},
        {"relocatable candidates only: no function",
         [](ContextBuilder& c) { candidates(c, {{true, true}, {true, true}}); },
         {"beginFunction f 0"},
         "",
         "No function found for jal target: 0x80600000\n"},
        {"a function without code is no candidate", [](ContextBuilder& c) { candidates(c, {{false, false}}); },
         {"beginFunction f 0"},
         "",
         "No function found for jal target: 0x80600000\n"},
        {"a function without code at 0x8F... is one",
         [](ContextBuilder& c) {
             // The top four bits of the target match those of F, so a jal can encode it. The
             // function is registered by hand with its words left empty, which at 0x80600000 in
             // the row above means no candidate at all; here it is called as function 1.
             c.function("f", F, {jal(0x8F000010), nop()});
             c.section(0x80500000, 0x100);
             N64Kalvo::FunctionInfo patch;
             patch.name = "patch";
             patch.vram = 0x8F000010;
             patch.sectionIndex = 1;
             c.context.functionsByVram[patch.vram].push_back(1);
             c.context.functions.push_back(patch);
         },
         kCallThenReturnPoint("callLocalFunction 1")},
        {"a jal relocated to a mod event triggers it, its type unexamined",
         [](ContextBuilder& c) {
             // G is a valid local target, so the relocation has to be looked at before the
             // address. The type is 6, not the 4 of R_26, and is still accepted; the last
             // argument, 2, is the event index that appears in the op.
             withCallee(c, {jal(G), nop()});
             c.reloc(0, F, 6, 0xFFFC, 0, true, 2);
         },
         kCallThenReturnPoint("triggerModEvent 2")},
        {"a referenced jal of another type than R_26 is refused",
         [](ContextBuilder& c) {
             withCallee(c, {jal(G), nop()});
             c.context.keepReferenceLo16Hi16 = true;
             // The relocation names symbol 0, so one entry has to exist. This time the target is
             // an ordinary reference section and not the event section, and the type 5 is checked
             // and refused.
             c.context.referenceSymbols.resize(1);
             c.reloc(0, F, 5, 0, 0x40, true, 0);
         },
         {"beginFunction f 0"},
         "",
         "Unsupported reloc type 5 on jal instruction in f\n"},
        {"with the addend check on, an addend is refused",
         [](ContextBuilder& c) {
             withCallee(c, {jal(G), nop()});
             c.context.allowJalAddends = false;
             // The symbol lies at offset 0x40 and the relocation asks for 0x44. The difference of
             // 4 is the addend that gets refused.
             c.context.referenceSymbols = {{"game_function", 0, 0x40, true}};
             c.reloc(0, F, 4, 0, 0x44, true, 0);
         },
         {"beginFunction f 0"},
         "",
         "Function f uses a MIPS_R_26 addend, which is not supported yet\n"},
        {"with the addend check on, the symbol's own offset is called",
         [](ContextBuilder& c) {
             withCallee(c, {jal(G), nop()});
             c.context.allowJalAddends = false;
             // Symbol and relocation both say 0x40, so the addend is zero and the call passes even
             // with the check on.
             c.context.referenceSymbols = {{"game_function", 0, 0x40, true}};
             c.reloc(0, F, 4, 0, 0x40, true, 0);
         },
         kCallThenReturnPoint("callReferenceSymbol 0x0000 0 0x40")},
        {"with the addend check off, an addend is called as it is",
         [](ContextBuilder& c) {
             withCallee(c, {jal(G), nop()});
             // allowJalAddends keeps its default of true here. The op carries the relocation's
             // 0x44 and not the symbol's 0x40, so the addend is not lost.
             c.context.referenceSymbols = {{"game_function", 0, 0x40, true}};
             c.reloc(0, F, 4, 0, 0x44, true, 0);
         },
         kCallThenReturnPoint("callReferenceSymbol 0x0000 0 0x44")},
        {"jr ra returns after its slot", [](ContextBuilder& c) { c.function("f", F, {jr(kRa), addiu(kV0, kZero, 1)}); },
         {"beginFunction f 0", "binaryOperation Add32", "returnFromFunction 0", "binaryOperation Add32", "endFunction"}},
        {"a jr through a table dispatches over its entries in table order",
         [](ContextBuilder& c) {
             // The first two instructions build the table address, 0x80000000 + 0x1080 = F + 0x80,
             // and the addu adds the offset in t1, register 9. The jr is instruction 4, at
             // 0x80001010, the address that ties declareTableAddend to the dispatch. The table
             // load appears as an Add32 and not as a LoadW, because the dispatch works on the
             // index and does not need the loaded address.
             c.function("f", F,
                        {lui(kT0, 0x8000), addiu(kT0, kT0, 0x1080), addu(kT0, kT0, kT1), lw(kT0, 0, kT0), jr(kT0),
                         nop(), nop(), nop(), jr(kRa), nop(), jr(kRa), nop()});
             // The entries point at instructions 10, 8 and 10, so cases 0 and 2 share the label
             // L_80001028. Cases follow the table, while the labels are placed in address order,
             // L_80001020 first.
             c.word(F + 0x80, at(10));
             c.word(F + 0x84, at(8));
             c.word(F + 0x88, at(10));
         },
         {"beginFunction f 0", "unaryOperation LuiShift", "binaryOperation Add32", "declareTableAddend 0x80001010 9",
          "binaryOperation Add32", "binaryOperation Add32", "openJumpTable 0x80001080 8",
          "jumpTableCase 0 L_80001028", "jumpTableCase 1 L_80001020", "jumpTableCase 2 L_80001028",
          "jumpTableFallback 0x80001010 0x80001080", "closeJumpTable", "placeLabel L_80001020",
          "returnFromFunction 0", "placeLabel L_80001028", "returnFromFunction 0", "endFunction"}},
        {"any other jr is an indirect tail call",
         [](ContextBuilder& c) { c.function("f", F, {jr(kT9), addiu(kT0, kT0, 1)}); },
         {"beginFunction f 0", "binaryOperation Add32", "callByRegister 25", "returnFromFunction 0",
          "binaryOperation Add32", "endFunction"},
         "[Info] Indirect tail call in f\n"},
        {"jalr links through ra only", [](ContextBuilder& c) { c.function("f", F, {jalr(30, kT9), nop()}); },
         {"beginFunction f 0"},
         "",
         "Invalid return address reg for jalr: f30\n"},
        {"jalr returns behind its slot",
         [](ContextBuilder& c) { c.function("f", F, {jalr(kRa, kT9), addiu(kT0, kT0, 1)}); },
         {"beginFunction f 0", "binaryOperation Add32", "callByRegister 25", "jumpToLabel after_0",
          "binaryOperation Add32", "placeLabel after_0", "endFunction"}},
        // The slot writes the jump register: the jump goes where it pointed before.
        {"jalr whose slot writes its register calls the value from before the slot",
         [](ContextBuilder& c) { c.function("f", F, {jalr(kRa, kT9), addiu(kT9, kT9, 8)}); },
         {"beginFunction f 0", "saveJumpTarget 0x80001000 25", "binaryOperation Add32", "callBySavedTarget 0x80001000",
          "jumpToLabel after_0", "binaryOperation Add32", "placeLabel after_0", "endFunction"}},
        {"jr whose slot writes its register tail-calls the value from before the slot",
         [](ContextBuilder& c) { c.function("f", F, {jr(kT0), or_(kT0, kA0, kZero)}); },
         {"beginFunction f 0", "saveJumpTarget 0x80001000 8", "binaryOperation Or", "callBySavedTarget 0x80001000",
          "returnFromFunction 0", "binaryOperation Or", "endFunction"},
         "[Info] Indirect tail call in f\n"},
        {"bgezal calls on its taken path",
         [](ContextBuilder& c) { withCallee(c, {bgezal(kA0, offsetTo(F, G)), addiu(kT0, kT0, 1), jr(kRa), nop()}); },
         {"beginFunction f 0", "openBranch Ge", "binaryOperation Add32", "callLocalFunction 1", "jumpToLabel after_0",
          "closeBranch", "binaryOperation Add32", "placeLabel after_0", "returnFromFunction 0", "endFunction"}},
    };
    for (const ControlRow& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from a new builder, so flags, relocations and symbols set by one row
        // cannot reach the next.
        ContextBuilder c;
        row.build(c);
        const Translation t = translate(c.context, 0);
        // Refusal is read from the expected ops, which therefore must not be empty. Ops produced
        // before the refusal are still compared, which pins down how far the translation got.
        const bool refusedRow = row.ops.back() != "endFunction";
        EXPECT_EQ(t.ok, !refusedRow);
        EXPECT_EQ(t.ops, row.ops);
        EXPECT_EQ(t.out, row.out);
        EXPECT_EQ(t.err, refusedRow ? row.err + refused : std::string(row.err));
    }
}

TEST(CallsJumpsAndBranches, JalsIntoTheSectionWhereNoFunctionStartsCallStaticFunctions) {
    ContextBuilder c;
    // The builder already has section 0, so this one gets index 1, the 1 in "static_1_80400120".
    // The target 0x80400120 lies within its 0x1000 bytes, but no function starts there.
    const uint16_t section = c.section(0x80400000, 0x1000);
    c.function("f", 0x80400000, {jal(0x80400120), nop(), jal(0x80400120), nop(), jr(kRa), nop()}, section);
    // One list per section, indexed by section number, hence two. The driver writes into these
    // vectors through the options, so they have to outlive the translation.
    std::vector<std::vector<uint32_t>> statics(2);
    DriverOptions options;
    options.staticFunctions = statics;
    const Translation t = translate(c.context, 0, options);
    ASSERT_TRUE(t.ok) << t.err;
    EXPECT_EQ(t.ops, (Strings{"beginFunction f 0", "callNamedFunction static_1_80400120", "jumpToLabel after_0",
                              "placeLabel after_0", "callNamedFunction static_1_80400120", "jumpToLabel after_1",
                              "placeLabel after_1", "returnFromFunction 0", "endFunction"}));
    EXPECT_TRUE(statics[0].empty());
    // The address is recorded once for each jal, duplicates included. Code that uses the list has
    // to cope with repeated entries.
    EXPECT_EQ(statics[1], (std::vector<uint32_t>{0x80400120, 0x80400120}));

    // Without lists nothing is recorded; the named calls stay.
    const Translation unlisted = translate(c.context, 0);
    EXPECT_EQ(unlisted.ops, t.ops);
}

// Calls the resolver directly, without the driver. "own" is function 0 and "elsewhere" function 1;
// both belong to section 0, and section 1 is there only as a second place to search from.
TEST(CallsJumpsAndBranches, JalTargetResolution) {
    ContextBuilder c;
    c.section(0x80500000, 0x100, true);
    c.function("own", G, {jr(kRa), nop()}, 0);
    c.function("elsewhere", 0x80600000, {jr(kRa), nop()}, 0);
    using N64Kalvo::JalTargetKind;
    // The index is compared only for Found; in the other rows the 0 is a filler.
    struct Row {
        uint16_t section;
        uint32_t target;
        JalTargetKind kind;
        size_t index;
    } rows[] = {
        {0, G, JalTargetKind::Found, 0},
        {0, F + 0x80, JalTargetKind::StaticFunction, 0},
        // Searched from another section, the function of section 0 is the one candidate.
        {1, 0x80600000, JalTargetKind::Found, 1},
        {1, 0x80600004, JalTargetKind::NotFound, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.target);
        const N64Kalvo::JalTarget r = N64Kalvo::resolveJalTarget(c.context, row.section, row.target);
        EXPECT_EQ(r.kind, row.kind);
        if (row.kind == JalTargetKind::Found) {
            EXPECT_EQ(r.functionIndex, row.index);
        }
    }
    // G was Found in the first row. The same query now gives a run-time lookup, so the flag takes
    // precedence over a function that is known.
    c.context.useLookupForAllCalls = true;
    EXPECT_EQ(N64Kalvo::resolveJalTarget(c.context, 0, G).kind, JalTargetKind::RuntimeLookup);
}

// A jr that a branch reaches besides its own addu and load: no index is
// kept, the entry's load stays a load, and the dispatch compares the value
// with each label's address; the same jr reached only through its own load
// dispatches on the index.
TEST(CallsJumpsAndBranches, AJrOtherPathsReachLooksItsTargetUp) {
    constexpr uint32_t kTable = F + 0x100;
    // The two variants differ in instruction 6 alone, a branch back to the jr or a nop, so the
    // addresses, the labels and the table are the same in both.
    const auto build = [&](bool reached) {
        ContextBuilder c;
        // The jr is instruction 4 and normally gets t1 from the load just before it. When the
        // branch at 6 is taken, its slot loads t1 from the second table entry instead, so the
        // offset in a0 no longer says where the jr goes. Only the value in t1 is right on both
        // paths.
        c.function("f", F,
                   {lui(kT0, 0x8000), addiu(kT0, kT0, 0x1100), addu(kT1, kT0, kA0), lw(kT1, 0, kT1), jr(kT1), nop(),
                    reached ? beq(kA0, kZero, offsetTo(at(6), at(4))) : nop(), lw(kT1, 4, kT0), jr(kRa), nop()});
        c.word(kTable, at(6));
        c.word(kTable + 4, at(8));
        return translate(c.context, 0);
    };
    // Compares whole ops, not prefixes: "openJumpTable 0x80001100 9" does not match the same op
    // with " target" behind it. That difference separates the two forms of dispatch below.
    const auto hasOp = [](const Translation& t, const std::string& op) {
        return std::find(t.ops.begin(), t.ops.end(), op) != t.ops.end();
    };
    const Translation shared = build(true);
    ASSERT_TRUE(shared.ok) << shared.err;
    EXPECT_TRUE(hasOp(shared, "openJumpTable 0x80001100 9 target"));
    // Cases are label addresses here, written in decimal: at(6) is 0x80001018, or 2147487768. The
    // index form further down numbers the same entry 0.
    EXPECT_TRUE(hasOp(shared, "jumpTableCase " + std::to_string(at(6)) + " L_80001018"));
    EXPECT_TRUE(hasOp(shared, "jumpTableCase " + std::to_string(at(8)) + " L_80001020"));
    EXPECT_TRUE(hasOp(shared, "jumpTableFallback 0x80001010 0x80001100"));
    // Register 4 is a0, the offset added to the table address. It must not be kept here, because
    // the path through the branch does not use it.
    EXPECT_FALSE(hasOp(shared, "declareTableAddend 0x80001010 4"));
    // The table's load, and the branch's slot (on both of its paths).
    EXPECT_EQ(std::count(shared.ops.begin(), shared.ops.end(), "binaryOperation LoadW"), 3);

    const Translation own = build(false);
    ASSERT_TRUE(own.ok) << own.err;
    EXPECT_TRUE(hasOp(own, "openJumpTable 0x80001100 9"));
    EXPECT_TRUE(hasOp(own, "jumpTableCase 0 L_80001018"));
    EXPECT_TRUE(hasOp(own, "declareTableAddend 0x80001010 4"));
    // The remaining load is instruction 7, now ordinary code after a nop and so emitted once. The
    // table's own load is no longer a LoadW, because the index selects the case.
    EXPECT_EQ(std::count(own.ops.begin(), own.ops.end(), "binaryOperation LoadW"), 1);
}

}  // namespace
