/*
 * These tests feed small SPIR-V modules, intact or patched in memory, to the shader parser and
 * check its error text and the index it builds. A module is loaded as a list of 32-bit words,
 * optionally edited by a row's patch, and parsed while stderr is captured. The results are then
 * compared with what the fh_test helpers read from the same raw words, so the parser is not
 * checked against itself. The last two tests bypass the parser and exercise the opcode tables and
 * the operand walk directly.
 */
#include <gtest/gtest.h>

#include <spirv/unified1/spirv.hpp11>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "shaders/spirv_shader.h"
#include "support/spirv_module.h"

namespace shaders_spirv_parser_test {

using fh_test::SpirvWords;
using Vesmer::SpirvNone;
using Vesmer::SpirvShader;

// spv::Op is a scoped enum and does not convert by itself, while the tests compare it with the low
// 16 bits of an instruction's first word.
constexpr uint32_t op(spv::Op code) {
    return static_cast<uint32_t>(code);
}

// Pairs the return value with the complete stderr text, so a test can check that a good module
// prints nothing as well as that a bad one fails.
struct ParseOutcome {
    bool parsed = false;
    std::string errors;
};

// The byte size is a separate argument so that a test can pass a count that does not match whole
// words. Each CaptureStderr must be closed by GetCapturedStderr before the next begins, because
// gtest allows one stderr capture at a time.
ParseOutcome parse(SpirvShader& shader, const SpirvWords& module, size_t byteSize) {
    testing::internal::CaptureStderr();
    ParseOutcome outcome;
    outcome.parsed = shader.parse(module.data(), byteSize);
    outcome.errors = testing::internal::GetCapturedStderr();
    return outcome;
}

ParseOutcome parse(SpirvShader& shader, const SpirvWords& module) {
    return parse(shader, module, module.size() * sizeof(uint32_t));
}

// Index of the instruction starting at `word`.
uint32_t instructionAt(const SpirvShader& shader, uint32_t word) {
    // Only an exact start matches; a word in the middle of an instruction is reported as a
    // failure. ADD_FAILURE is used because the ASSERT macros return void and cannot appear in a
    // function that returns a value.
    for (uint32_t i = 0; i < shader.instructions.size(); i++) {
        if (shader.instructions[i].wordIndex == word) return i;
    }
    ADD_FAILURE() << "no instruction starts at word " << word;
    return SpirvNone;
}

TEST(SpirvParser, MalformedModulesFailWithTheirOneLine) {
    const SpirvWords selection = fh_test::load_spirv("selection");
    ASSERT_FALSE(selection.empty());
    // Word 3 of the five-word SPIR-V header is the id bound: every id in the module must be below
    // it. Instructions therefore begin at word 5.
    const uint32_t bound = selection[3];
    const auto instructions = fh_test::spirv_instructions(selection);
    const uint32_t last = instructions.back().word;
    const uint32_t phi = fh_test::spirv_find(selection, op(spv::Op::OpPhi));
    const uint32_t typeVoid = fh_test::spirv_find(selection, op(spv::Op::OpTypeVoid));
    // The row that cuts three words off the module expects this instruction to be the broken one.
    // With a two-word label followed by two one-word instructions, the cut removes both of those
    // and leaves the label's first word alone.
    const uint32_t mergeLabel = instructions[instructions.size() - 3].word;
    const uint32_t switch64 = fh_test::spirv_find(fh_test::load_spirv("switch64"), op(spv::Op::OpSwitch));

    // One broken module: the fixture to load, the edit to make on a fresh copy, and the expected
    // message without its newline. A null patch means the fixture already fails as it stands.
    struct Row {
        const char* what;
        const char* fixture;
        std::function<void(SpirvWords&)> patch;
        std::string line;
    };
    // An instruction's first word holds its word count in the high 16 bits and its opcode in the
    // low 16, so adding 1 << 16 lengthens it by a word and masking with 0xFFFF gives it a count of
    // zero. The out-of-range id 0x7FFFFF is 8388607, above the largest bound accepted, 4194304, so
    // it is past the bound of any fixture. Id 0 is below the bound but is never a valid id, which
    // leads to the other messages.
    const std::vector<Row> rows = {
        {"16 bytes", "selection", [](SpirvWords& m) { m.resize(4); }, "Not enough words in SPIR-V."},
        {"byte-swapped magic", "selection", [](SpirvWords& m) { m[0] = 0x03022307; },
            "Invalid SPIR-V Magic Number on header."},
        {"version 1.6 plus one", "selection", [](SpirvWords& m) { m[1] = 0x10601; },
            "SPIR-V Version is too new for the library. Max version for the library is 0x10600."},
        {"id bound above 2^22", "selection", [](SpirvWords& m) { m[3] = (1u << 22) + 1; },
            "SPIR-V Parsing error. Id bound 4194305 is above the limit of 4194304."},
        {"result id equal to the bound", "selection", [](SpirvWords& m) { m[3] -= 1; },
            "SPIR-V Parsing error. Invalid Result ID: " + std::to_string(bound - 1) + "."},
        {"zero word count", "selection", [](SpirvWords& m) { m[5] &= 0xFFFF; },
            "SPIR-V Parsing error. Instruction at word 5 has a word count of zero."},
        {"last instruction one word too long", "selection", [&](SpirvWords& m) { m[last] += 1u << 16; },
            "SPIR-V Parsing error. Instruction at word " + std::to_string(last) + " runs past the end of the module."},
        {"module cut inside an instruction", "selection", [](SpirvWords& m) { m.resize(m.size() - 3); },
            "SPIR-V Parsing error. Instruction at word " + std::to_string(mergeLabel) +
                " runs past the end of the module."},
        {"result id outside a one-word instruction", "selection",
            [&](SpirvWords& m) { m[typeVoid] = (1u << 16) | op(spv::Op::OpTypeVoid); },
            "SPIR-V Parsing error. OpTypeVoid at word " + std::to_string(typeVoid) + " is malformed."},
        {"OpSpecConstantOp", "constant_op", nullptr, "OpSpecConstantOp is not supported yet."},
        {"opcode newer than the grammar", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpSource))] = (3u << 16) | 6429; },
            "OpMaskedScatterINTEL is not supported yet."},
        {"switch whose only integers are specialisation constants", "switch_constants_only", nullptr,
            "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction "
            "automatically is not supported yet."},
        {"switch on a 64-bit selector", "switch64", nullptr,
            "SPIR-V Parsing error. OpSwitch at word " + std::to_string(switch64) +
                " needs a 32-bit integer selector."},
        {"loop header phi", "loop", nullptr,
            "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from "
            "loop operations)."},
        {"SpecId above 2^16", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpDecorate)) + 3] = (1u << 16) + 1; },
            "SPIR-V Parsing error. SpecId 65537 is above the limit of 65536."},
        // The last parent word becomes a one-word instruction, so only the phi is malformed.
        {"phi value without its parent", "selection",
            [&](SpirvWords& m) {
                // The count has to shrink first, since the next line reads it back to find the
                // freed word. A phi of 7 words becomes one of 6, and phi + 6 is then its former
                // last word.
                m[phi] -= 1u << 16;
                m[phi + (m[phi] >> 16)] = (1u << 16) | op(spv::Op::OpFunctionEnd);
            },
            "SPIR-V Parsing error. OpPhi at word " + std::to_string(phi) + " is malformed."},
        {"phi parent never defined", "selection", [&](SpirvWords& m) { m[phi + 4] = 0; },
            "SPIR-V Parsing error. Invalid Parent ID: 0."},
        {"branch label past the bound", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpBranch)) + 1] = 0x7FFFFF; },
            "SPIR-V Parsing error. Invalid Operand ID: 8388607."},
        {"operand never defined", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpIEqual)) + 3] = 0; },
            "SPIR-V Parsing error. Result 0 is not valid."},
        {"result type past the bound", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpConstant)) + 1] = 0x7FFFFF; },
            "SPIR-V Parsing error. Invalid Type ID: 8388607."},
        {"result type never defined", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpConstant)) + 1] = 0; },
            "SPIR-V Parsing error. Result 0 is not valid."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SpirvWords module = fh_test::load_spirv(row.fixture);
        ASSERT_FALSE(module.empty());
        // Calling an empty std::function throws, so rows without a patch have to be skipped here.
        if (row.patch) row.patch(module);
        SpirvShader shader;
        const ParseOutcome outcome = parse(shader, module);
        EXPECT_FALSE(outcome.parsed);
        // The whole captured text is compared, so a second message after the expected one fails
        // the row too.
        EXPECT_EQ(outcome.errors, row.line + "\n");
        // A failed module is never specialised.
        std::vector<uint32_t> output;
        // Only the return value matters for this call; whatever it prints is captured and dropped
        // to keep the test log readable.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(shader.specialize(nullptr, 0, output, true));
        testing::internal::GetCapturedStderr();
    }
}

TEST(SpirvParser, BoundaryModulesParse) {
    struct Row {
        const char* what;
        const char* fixture;
        std::function<void(SpirvWords&)> patch;
    };
    // These rows sit on the accepted side of limits tested above: version 0x10600 parses where
    // 0x10601 fails, and SpecId 65536 where 65537 fails.
    const std::vector<Row> rows = {
        {"version 1.6", "selection", [](SpirvWords& m) { m[1] = 0x10600; }},
        {"SpecId 2^16", "selection",
            [](SpirvWords& m) { m[fh_test::spirv_find(m, op(spv::Op::OpDecorate)) + 3] = 1u << 16; }},
        {"switch with one integer OpConstant", "switch_constants_only",
            [](SpirvWords& m) {
                const uint32_t at = fh_test::spirv_find(m, op(spv::Op::OpSpecConstant));
                // Both opcodes share the layout of type, result id and value, so changing the low
                // 16 bits is enough. The word count in the high half stays, and no other
                // instruction moves.
                m[at] = (m[at] & 0xFFFF0000) | op(spv::Op::OpConstant);
            }},
        {"compute shader from GLSL", "branches", nullptr},
        {"every evaluated operation", "evaluate", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SpirvWords module = fh_test::load_spirv(row.fixture);
        if (row.patch) row.patch(module);
        SpirvShader shader;
        const ParseOutcome outcome = parse(shader, module);
        EXPECT_TRUE(outcome.parsed);
        EXPECT_EQ(outcome.errors, "");
        // The helper counts instructions from the raw words, so one dropped or repeated while
        // sorting would show up as a different size.
        EXPECT_EQ(shader.order.size(), fh_test::spirv_instructions(module).size());
    }
}

TEST(SpirvParser, HeaderAloneParsesToAnEmptyOrder) {
    SpirvWords module = fh_test::load_spirv("selection");
    // Five words are exactly the header, the shortest module that parses; the four-word row above
    // is rejected.
    module.resize(5);
    SpirvShader shader;
    ASSERT_TRUE(parse(shader, module).parsed);
    EXPECT_TRUE(shader.instructions.empty());
    EXPECT_TRUE(shader.order.empty());
    // The table is sized by the header's id bound, not by the ids found, so it has full length
    // even with no instructions.
    EXPECT_EQ(shader.resultInstruction.size(), module[3]);
    EXPECT_EQ(shader.switchConstantId, SpirvNone);
    // A byte count that is not whole words rounds down.
    EXPECT_TRUE(parse(shader, module, 5 * sizeof(uint32_t) + 3).parsed);
    // The size passed is 5 * 4 + 3 = 23 bytes, and 23 / 4 gives 5 whole words.
    EXPECT_EQ(shader.wordCount, 5u);
}

TEST(SpirvParser, IndexOfACompiledModule) {
    const SpirvWords module = fh_test::load_spirv("branches");
    SpirvShader shader;
    ASSERT_TRUE(parse(shader, module).parsed);
    const auto instructions = fh_test::spirv_instructions(module);
    // This must be an ASSERT, because the loop below indexes both lists with the same i.
    ASSERT_EQ(shader.instructions.size(), instructions.size());
    for (size_t i = 0; i < instructions.size(); i++) {
        EXPECT_EQ(shader.instructions[i].wordIndex, instructions[i].word);
    }

    // The order holds every instruction once, and each after everything it depends on.
    std::vector<uint32_t> position(shader.instructions.size(), SpirvNone);
    for (uint32_t k = 0; k < shader.order.size(); k++) {
        // An instruction placed twice finds its slot already filled. The ASSERT stops there,
        // before the second position overwrites the first.
        ASSERT_EQ(position[shader.order[k]], SpirvNone);
        position[shader.order[k]] = k;
    }
    for (uint32_t i = 0; i < shader.instructions.size(); i++) {
        // The edges of all instructions share one array and are chained as linked lists: firstEdge
        // is the head, next leads on, and SpirvNone ends the chain. An edge points from an
        // instruction to one that depends on it, so its source must come earlier in the order.
        for (uint32_t e = shader.instructions[i].firstEdge; e != SpirvNone; e = shader.edges[e].next) {
            EXPECT_LT(position[i], position[shader.edges[e].target]) << "edge " << i << " -> " << shader.edges[e].target;
        }
    }

    // Covers the full id range from 0 up to the bound. Ids that no instruction defines must hold
    // SpirvNone rather than a stale or zero index, since 0 is a valid instruction index.
    for (uint32_t id = 0; id < shader.resultInstruction.size(); id++) {
        const uint32_t defining = fh_test::spirv_definition(module, id);
        if (defining == SpirvNone) {
            EXPECT_EQ(shader.resultInstruction[id], SpirvNone) << id;
        } else {
            EXPECT_EQ(shader.instructions[shader.resultInstruction[id]].wordIndex, defining) << id;
        }
    }

    // SpecIds 0 to 2 name the three constants and their decorations.
    ASSERT_EQ(shader.specConstants.size(), 3u);
    for (uint32_t specId = 0; specId < 3; specId++) {
        // The slots are indexed by SpecId and hold instruction indices, not word offsets, so each
        // goes through wordIndex to reach the raw words.
        const auto slot = shader.specConstants[specId];
        const uint32_t* constant = module.data() + shader.instructions[slot.instruction].wordIndex;
        const uint32_t* decoration = module.data() + shader.instructions[slot.decoration].wordIndex;
        EXPECT_EQ(constant[0] & 0xFFFF, op(spv::Op::OpSpecConstant));
        EXPECT_EQ(decoration[0] & 0xFFFF, op(spv::Op::OpDecorate));
        // In OpDecorate, word 1 is the target id and word 3 the SpecId literal; in the constant,
        // word 2 is the result id. Together these checks tie the slot's two instructions to each
        // other and to the slot's number.
        EXPECT_EQ(decoration[1], constant[2]);
        EXPECT_EQ(decoration[3], specId);
    }
    EXPECT_EQ(shader.decorations.size(),
        fh_test::spirv_count(module, op(spv::Op::OpDecorate)) + fh_test::spirv_count(module, op(spv::Op::OpMemberDecorate)));
    EXPECT_EQ(shader.phis.size(), fh_test::spirv_count(module, op(spv::Op::OpPhi)));

    // The switch selector replacement is the first integer constant.
    for (const auto& i : instructions) {
        if (i.opcode != op(spv::Op::OpConstant)) continue;
        // Word 1 of a constant is its type id. Following it to the type's definition is what tells
        // an integer constant from a float one, as both use OpConstant.
        const uint32_t type = fh_test::spirv_definition(module, module[i.word + 1]);
        if ((module[type] & 0xFFFF) != op(spv::Op::OpTypeInt)) continue;
        EXPECT_EQ(shader.switchConstantId, module[i.word + 2]);
        break;
    }
}

TEST(SpirvParser, BlockReferencesAndUseCounts) {
    const SpirvWords module = fh_test::load_spirv("selection");
    SpirvShader shader;
    ASSERT_TRUE(parse(shader, module).parsed);
    const auto names = fh_test::spirv_names(module);
    // Goes from debug name to result id, then to the defining word, then to the instruction index
    // that inDegree and useCount are indexed by. A name absent from the module makes names.at
    // throw, which fails the test.
    auto instructionOf = [&](const char* name) {
        return instructionAt(shader, fh_test::spirv_definition(module, names.at(name)));
    };
    struct Row {
        const char* name;
        uint32_t inDegree;
        uint32_t useCount;
    };
    // merge1: its merge instruction and two branches; same: both labels of one branch. A
    // label's uses are the phis naming it as a parent. The phi picked depends on its type, two
    // values and two parents, and feeds a comparison and an add.
    const Row rows[] = {
        {"then", 1, 1}, {"else", 1, 1}, {"merge1", 3, 0}, {"same", 2, 0}, {"merge3", 2, 0}, {"picked", 5, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t i = instructionOf(row.name);
        EXPECT_EQ(shader.inDegree[i], row.inDegree);
        EXPECT_EQ(shader.useCount[i], row.useCount);
    }
    const uint32_t sameBranch = instructionAt(shader, fh_test::spirv_find(module, op(spv::Op::OpBranchConditional), 2));
    // Both labels name the same block, yet each operand counts as its own use. This mirrors the
    // in-degree of 2 expected for "same" above: references are counted per operand, not per
    // distinct pair.
    EXPECT_EQ(shader.useCount[sameBranch], 2u);
}

// Swaps independent instructions in the module and expects the sorted order to follow, which shows
// that ties are broken by module position and not by id or by chance.
TEST(SpirvParser, EqualDepthGroupsKeepModuleOrder) {
    const SpirvWords original = fh_test::load_spirv("reorder");
    const auto names = fh_test::spirv_names(original);
    const uint32_t one = names.at("one"), two = names.at("two"), sum = names.at("sum"), product = names.at("product");

    // Swaps two instructions of equal length in place.
    auto swapped = [](SpirvWords m, uint32_t a, uint32_t b) {
        // Equal lengths keep every other instruction at its old word offset. The module is taken
        // by value, so the caller's copy stays as it was.
        const uint32_t count = m[a] >> 16;
        EXPECT_EQ(count, m[b] >> 16);
        std::swap_ranges(m.begin() + a, m.begin() + a + count, m.begin() + b);
        return m;
    };
    const uint32_t oneAt = fh_test::spirv_definition(original, one);
    const uint32_t twoAt = fh_test::spirv_definition(original, two);
    const uint32_t sumAt = fh_test::spirv_definition(original, sum);
    const uint32_t productAt = fh_test::spirv_definition(original, product);
    // The offsets were all read from the original module. They still hold after the first swap
    // because it moves nothing outside the two constants.
    const SpirvWords reordered = swapped(swapped(original, oneAt, twoAt), sumAt, productAt);

    // The order as result ids; instructions without a result by their place.
    auto orderKeys = [](const SpirvWords& m) {
        SpirvShader shader;
        EXPECT_TRUE(shader.parse(m.data(), m.size() * 4));
        std::vector<uint32_t> keys;
        for (uint32_t i : shader.order) {
            const uint32_t* w = m.data() + shader.instructions[i].wordIndex;
            const auto result = Vesmer::spirvHasResultAndType(w[0] & 0xFFFF);
            // The result id is word 2 when a result type precedes it and word 1 otherwise.
            // Instructions without a result use their index with the top bit set, which cannot
            // collide with an id because ids stay below 2^22 + 1. Those indices match in both
            // modules, since the swaps leave the number of instructions before them unchanged.
            keys.push_back(result.hasResult ? w[result.hasResultType ? 2 : 1] : 0x80000000u | i);
        }
        return keys;
    };
    const std::vector<uint32_t> before = orderKeys(original);
    std::vector<uint32_t> after = orderKeys(reordered);
    auto at = [](const std::vector<uint32_t>& keys, uint32_t id) {
        return std::find(keys.begin(), keys.end(), id) - keys.begin();
    };
    EXPECT_LT(at(before, one), at(before, two));
    EXPECT_LT(at(before, sum), at(before, product));
    EXPECT_LT(at(after, two), at(after, one));
    EXPECT_LT(at(after, product), at(after, sum));
    // Apart from the two swapped pairs, the orders are the same.
    std::swap(after[at(after, one)], after[at(after, two)]);
    std::swap(after[at(after, sum)], after[at(after, product)]);
    // With both pairs swapped back, the lists must match element by element, so a third
    // instruction that had moved would fail here.
    EXPECT_EQ(after, before);
}

TEST(SpirvOpcodes, NamesAndResultsFromTheGrammar) {
    struct Row {
        uint32_t opcode;
        const char* name;
        bool hasResult;
        bool hasResultType;
    };
    // The rows probe the edges of the table: the first opcode, a hole between known ones, the last
    // known opcode and the one after it, and 65535, the largest value an instruction's 16-bit
    // opcode field can hold.
    const Row rows[] = {
        {0, "OpNop", false, false},
        {9, "Unknown", false, false},  // a gap in the numbering
        {21, "OpTypeInt", true, false},
        {52, "OpSpecConstantOp", true, true},
        {62, "OpStore", false, false},
        {245, "OpPhi", true, true},
        {5632, "OpDecorateString", false, false},
        {6428, "OpMaskedGatherINTEL", true, true},
        {6429, "OpMaskedScatterINTEL", false, false},
        {6430, "Unknown", false, false},
        {65535, "Unknown", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.opcode);
        // The names are C strings, so STREQ compares their text where EXPECT_EQ would compare
        // pointers.
        EXPECT_STREQ(Vesmer::spirvOpcodeName(row.opcode), row.name);
        const auto result = Vesmer::spirvHasResultAndType(row.opcode);
        EXPECT_EQ(result.hasResult, row.hasResult);
        EXPECT_EQ(result.hasResultType, row.hasResultType);
    }
}

TEST(SpirvOpcodes, OperandWalkStaysInsideTheInstruction) {
    // OpEntryPoint GLCompute %4 "main" %7 %8: the name's two words are stepped over.
    const uint32_t entry[] = {(7u << 16) | 15, 5, 4, 0x6E69616D, 0, 7, 8};
    std::vector<uint32_t> ids;
    // The callback receives a word position inside the instruction, not the id itself, hence
    // entry[p]. Word 1, the execution model with value 5, is a literal and must not be reported.
    Vesmer::spirvForEachOperand(entry, 7, Vesmer::spirvIdOperands(15), [&](uint32_t p) { ids.push_back(entry[p]); });
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 7, 8}));

    // A name without its terminating zero ends the walk at the end of the instruction.
    const uint32_t unterminated[] = {(5u << 16) | 15, 5, 4, 0x6E69616D, 0x6E69616D};
    ids.clear();
    // Positions are collected here instead of ids. The name starts at word 3 and has no zero byte
    // in words 3 and 4, so the walk reaches the count of 5 with just position 2 reported and reads
    // nothing beyond the array.
    Vesmer::spirvForEachOperand(unterminated, 5, Vesmer::spirvIdOperands(15), [&](uint32_t p) { ids.push_back(p); });
    EXPECT_EQ(ids, (std::vector<uint32_t>{2}));

    // OpImageSampleExplicitLod %v4 %r %image %coord Lod %lod: the mask word is no id.
    const uint32_t sample[] = {(7u << 16) | 88, 1, 2, 3, 4, 2, 5};
    ids.clear();
    // Words 1 and 2, the result type and the result, are not reported. Word 5 holds the mask value
    // 2 and is skipped, while word 6 after it is the id 5.
    Vesmer::spirvForEachOperand(sample, 7, Vesmer::spirvIdOperands(88), [&](uint32_t p) { ids.push_back(sample[p]); });
    EXPECT_EQ(ids, (std::vector<uint32_t>{3, 4, 5}));

    // OpSwitch labels: the default, then every second word.
    const uint32_t switchWords[] = {(7u << 16) | 251, 9, 10, 0, 11, 1, 12};
    ids.clear();
    // Labels have their own operand description, separate from the ids. The selector 9 in word 1
    // and the case literals 0 and 1 in words 3 and 5 are left out, leaving words 2, 4 and 6.
    Vesmer::spirvForEachOperand(switchWords, 7, Vesmer::spirvLabelOperands(251),
        [&](uint32_t p) { ids.push_back(switchWords[p]); });
    EXPECT_EQ(ids, (std::vector<uint32_t>{10, 11, 12}));
}

}  // namespace
