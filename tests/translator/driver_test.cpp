// The function translation driver with a recording generator: the order of
// operations over a whole function (delay slots, call return points,
// branch-likely skips), where labels go, and what a stubbed, empty or failing
// function gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "mips_assembler.h"
#include "translation_fixture.h"

namespace driver_test {

using namespace translator_test;
using Strings = std::vector<std::string>;

// Link address of the function under test, from which the other functions and the jump table are
// placed. The expected strings spell addresses out, so they hold only while kBase is 0x80001000.
constexpr uint32_t F = ContextBuilder::kBase;
constexpr uint32_t kT0 = 8, kT1 = 9, kT2 = 10, kA0 = 4, kV0 = 2;

// Address of instruction number index in code that starts at base. An instruction takes four
// bytes, so at(F, 5) is 0x80001014.
uint32_t at(uint32_t base, uint32_t index) { return base + 4 * index; }

// Compares the complete record, comments included, so that a reordered, missing or repeated step
// shows. Function g is there to give the jal a target inside the context; it has index 1, hence
// callLocalFunction 1.
TEST(TranslationDriver, SevenInstructionsWithACallAndABranchLikely) {
    ContextBuilder c;
    c.function("f", F,
               {ori(kT0, kZero, 1), jal(F + 0x40), addu(kA0, kT0, kZero), bnel(kT2, kZero, offsetTo(at(F, 3), at(F, 5))),
                lw(kT1, 0, kT0), jr(kRa), addiu(kT1, kT1, 1)});
    c.function("g", F + 0x40, {jr(kRa), nop()});
    const Translation t = translate(c.context, 0);
    ASSERT_TRUE(t.ok) << t.err;
    // Instructions 2, 4 and 6 are delay slots and are recorded twice: once inside the control
    // transfer before them and once at their own address. The jumps to after_0 and skip_0 keep the
    // second copy from running on those paths. The last slot needs no such jump, since
    // returnFromFunction has already left the function.
    const Strings expected = {
        "beginFunction f 0",
        "comment 0x80001000: ori t0,zero,0x1",
        "binaryOperation Or",
        "comment 0x80001004: jal 0x80001040",
        "comment 0x80001008: addu a0,t0,zero",  // the delay slot, before the call
        "binaryOperation Add32",
        "callLocalFunction 1",
        "jumpToLabel after_0",
        "comment 0x80001008: addu a0,t0,zero",  // its own turn, skipped on return
        "binaryOperation Add32",
        "placeLabel after_0",
        "comment 0x8000100C: bnel t2,zero,L_80001014",
        "openBranch Ne",
        "comment 0x80001010: lw t1,0(t0)",  // the taken path's slot
        "binaryOperation LoadW",
        "jumpToLabel L_80001014",
        "closeBranch",
        "jumpToLabel skip_0",  // the fall-through path skips the slot
        "comment 0x80001010: lw t1,0(t0)",
        "binaryOperation LoadW",
        "placeLabel skip_0",
        "placeLabel L_80001014",
        "comment 0x80001014: jr ra",
        "comment 0x80001018: addiu t1,t1,1",
        "binaryOperation Add32",
        "returnFromFunction 0",
        "comment 0x80001018: addiu t1,t1,1",
        "binaryOperation Add32",
        "endFunction",
    };
    EXPECT_EQ(t.records, expected);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.err, "");
}

// The defaults describe a translation that succeeds and prints nothing, so a row states only where
// it differs. The ops leave out the comment records, which is why a nop has no entry there.
struct DriverRow {
    const char* name;
    std::function<void(ContextBuilder&)> build;  // the function under test is the one named "f"
    Strings ops;
    bool ok = true;
    const char* out = "";
    const char* err = "";
    // Null skips the comparison, whereas an empty string demands an empty stream. These rows do
    // not echo the records, so the stubbed function can have two operations and still an empty
    // text.
    const char* text = nullptr;  // the stream, when checked
};

// Rows may add other functions ahead of f, so its index is looked up by name. An absent name gives
// functions.size(), which is no valid index, so every row has to build an f.
size_t indexOf(const N64Kalvo::TranslationContext& context, const std::string& name) {
    for (size_t i = 0; i < context.functions.size(); ++i) {
        if (context.functions[i].name == name) return i;
    }
    return context.functions.size();
}

// A table at F + 0x80 whose two entries are F + 0x20 and F + 0x28, dispatched on t1.
void jumpTableFunction(ContextBuilder& c) {
    // The lui and addiu form 0x80000000 + 0x1080 = 0x80001080, the table's address, and t1 is
    // added as a byte offset before the load. The beq at instruction 6 targets instruction 8,
    // 0x80001020, which is also the first entry. Instruction 10 is both the second entry and the
    // delay slot of the jr before it, so its addition is expected before that return and again
    // under L_80001028.
    c.function("f", F,
               {lui(kT0, 0x8000), addiu(kT0, kT0, 0x1080), addu(kT0, kT0, kT1), lw(kT0, 0, kT0), jr(kT0), nop(),
                beq(kA0, kZero, offsetTo(at(F, 6), at(F, 8))), nop(), addiu(kV0, kZero, 1), jr(kRa),
                addiu(kV0, kZero, 2), jr(kRa), nop()});
    c.word(F + 0x80, at(F, 8));
    c.word(F + 0x84, at(F, 10));
    c.word(F + 0x88, 0);  // outside the function: the table ends
}

TEST(TranslationDriver, LabelsStubsAndFailures) {
    const DriverRow rows[] = {
        {"a stubbed function has an empty body whatever its words",
         [](ContextBuilder& c) {
             // The last two rows use this same lw and teq to provoke errors. Success here shows
             // that the stub flag takes effect before the words are analyzed.
             c.function("f", F, {lw(kT0, 2, kSp), teq(kT0, kT1)});
             c.context.functions[0].stubbed = true;
             // The entry hook is dropped along with the body, hence the empty text this row
             // expects.
             c.context.functions[0].hookTexts[-1] = "entry_hook();";
         },
         {"beginFunction f 0", "endFunction"},
         true,
         "",
         "",
         ""},
        {"an empty function", [](ContextBuilder& c) { c.function("f", F, {}); }, {"beginFunction f 0", "endFunction"}},
        {"labels below the start come first, one per instruction; at or past the end never",
         [](ContextBuilder& c) {
             // Here f covers 0x80001020 up to 0x80001038, so F and F + 8 lie below it and F + 0x40
             // past it. Each jump leaves f and becomes a call followed by a return, but only the
             // two lower targets get labels, the second one after the first jump's operations. As
             // the third function added, f has index 2.
             c.function("low0", F, {jr(kRa), nop()});
             c.function("low1", F + 8, {jr(kRa), nop()});
             c.function("f", F + 0x20, {j(F), nop(), j(F + 8), nop(), j(F + 0x40), nop()});
             c.function("high", F + 0x40, {jr(kRa), nop()});
         },
         {"beginFunction f 2", "placeLabel L_80001000", "callLocalFunction 0", "returnFromFunction 2",
          "placeLabel L_80001008", "callLocalFunction 1", "returnFromFunction 2", "callLocalFunction 3",
          "returnFromFunction 2", "endFunction"},
         true,
         "[Info] Tail call in f to 0x80001000\n[Info] Tail call in f to 0x80001008\n"
         "[Info] Tail call in f to 0x80001040\n"},
        {"a branch-likely as the last instruction has no slot, no skip jump and no skip label",
         [](ContextBuilder& c) { c.function("f", F, {addiu(kT0, kT0, 1), bnel(kT0, kZero, offsetTo(at(F, 1), F))}); },
         {"beginFunction f 0", "placeLabel L_80001000", "binaryOperation Add32", "openBranch Ne",
          "jumpToLabel L_80001000", "closeBranch", "endFunction"}},
        {"a jump-table entry that is also a branch target is one label", jumpTableFunction,
         {"beginFunction f 0", "unaryOperation LuiShift", "binaryOperation Add32", "declareTableAddend 0x80001010 9",
          "binaryOperation Add32", "binaryOperation Add32", "openJumpTable 0x80001080 8",
          "jumpTableCase 0 L_80001020", "jumpTableCase 1 L_80001028", "jumpTableFallback 0x80001010 0x80001080",
          "closeJumpTable", "openBranch Eq", "jumpToLabel L_80001020", "closeBranch", "placeLabel L_80001020",
          "binaryOperation Add32", "binaryOperation Add32", "returnFromFunction 0", "placeLabel L_80001028",
          "binaryOperation Add32", "returnFromFunction 0", "endFunction"}},
        {"a failing analysis is reported after the analysis's own line",
         [](ContextBuilder& c) { c.function("f", F, {lw(kT0, 2, kSp), jr(kRa), nop()}); },
         {"beginFunction f 0"},
         false,
         "",
         "Invalid alignment on offset for lw from stack: 2\nFailed to analyze f\n"},
        {"a failing instruction is reported after its own line, with no endFunction",
         [](ContextBuilder& c) { c.function("f", F, {addiu(kT0, kT0, 1), teq(kT0, kT1), jr(kRa), nop()}); },
         {"beginFunction f 0", "binaryOperation Add32"},
         false,
         "",
         "Unhandled instruction: teq at 0x80001004 in f (teq t0,t1)\nCould not translate f: no code is produced for it\n"},
    };
    for (const DriverRow& row : rows) {
        SCOPED_TRACE(row.name);
        ContextBuilder c;
        row.build(c);
        const Translation t = translate(c.context, indexOf(c.context, "f"));
        EXPECT_EQ(t.ok, row.ok);
        // A failing row still compares what was generated before the failure: beginFunction alone
        // when the analysis fails, and one Add32 more when the second instruction does.
        EXPECT_EQ(t.ops, row.ops);
        EXPECT_EQ(t.out, row.out);
        EXPECT_EQ(t.err, row.err);
        if (row.text) {
            EXPECT_EQ(t.text, row.text);
        }
    }
}

TEST(TranslationDriver, TraceLineAndHookTextsGoToTheStream) {
    ContextBuilder c;
    c.function("f", F, {addiu(kT0, kT0, 1), jr(kRa), nop()});
    c.context.traceMode = true;
    // Key -1 stands for the function's entry: the text comes after the trace line and before the
    // first instruction.
    c.context.functions[0].hookTexts[-1] = "entry_hook();";
    // Keys from 0 up are instruction indices, so this text goes in front of the jr at 0x80001004.
    c.context.functions[0].hookTexts[1] = "before_return();";
    DriverOptions echo;
    // Echoing puts the records into the stream in angle brackets, so one string shows how directly
    // written text and generator calls interleave.
    echo.echo = true;
    const Translation t = translate(c.context, 0, echo);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.text,
              "<beginFunction f 0>    TRACE_ENTRY()\n"
              "    entry_hook();\n"
              "    <comment 0x80001000: addiu t0,t0,1>    <binaryOperation Add32>"
              "    before_return();\n"
              "    <comment 0x80001004: jr ra>"
              "    <comment 0x80001008: nop>\n"  // the slot: a nop writes a line break and nothing else
              "    <returnFromFunction 0>"
              "    <comment 0x80001008: nop>\n"
              "<endFunction>");
}

TEST(TranslationDriver, LabelCountersRestartForEveryFunction) {
    ContextBuilder c;
    for (uint32_t n = 0; n < 2; ++n) {
        // Seven instructions take 0x1C bytes, so bases 0x40 apart do not overlap, and both stay
        // below the callee at F + 0x100.
        const uint32_t base = F + 0x40 * n;
        c.function(n == 0 ? "first" : "second", base,
                   {jal(F + 0x100), nop(), bnel(kT0, kZero, offsetTo(at(base, 2), at(base, 5))), addiu(kT0, kT0, 1),
                    nop(), jr(kRa), nop()});
    }
    c.function("callee", F + 0x100, {jr(kRa), nop()});
    for (size_t index : {0u, 1u}) {
        SCOPED_TRACE(index);
        const Translation t = translate(c.context, index);
        ASSERT_TRUE(t.ok) << t.err;
        // A count carried over from the first function would show up as after_1 or skip_1 in the
        // second. Requiring exactly one match also catches a label that is placed twice.
        for (const char* label : {"placeLabel after_0", "placeLabel skip_0", "jumpToLabel after_0", "jumpToLabel skip_0"}) {
            EXPECT_EQ(std::count(t.ops.begin(), t.ops.end(), label), 1) << label;
        }
    }
}

}  // namespace
