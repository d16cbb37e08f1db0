/*
 * Runs the SPIR-V specialiser on small fixture modules and inspects the words it writes. In each
 * test a fixture is loaded and parsed once per shader, values are supplied for its specialisation
 * constants, and the result goes through a validator before its blocks and instructions are
 * examined. Ids are looked up by name in the input and then searched for in the output, which
 * works because surviving definitions keep their ids. A table of edge cases covers refusals and
 * exact output shapes, a second table covers arithmetic, and the last test covers a larger
 * compiled module.
 */
#include <gtest/gtest.h>

#include <spirv/unified1/spirv.hpp11>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shaders/spirv_shader.h"
#include "support/spirv_module.h"

namespace shaders_spirv_specializer_test {

using fh_test::SpirvWords;
using Vesmer::SpirvNone;
using Vesmer::SpirvShader;
using Vesmer::SpirvSpecConstant;

// The opcode enum is scoped and does not convert to an integer by itself, while module words are
// plain 32-bit values with the opcode in their low 16 bits.
constexpr uint32_t op(spv::Op code) {
    return static_cast<uint32_t>(code);
}

// Everything one specialise call leaves behind, gathered so that a test can look at the status,
// the printed text and the words together.
struct Specialized {
    bool succeeded = false;
    std::string errors;
    SpirvWords words;
};

// The capture opens right before the call and closes right after it, so the text belongs to this
// call alone. GoogleTest allows one stderr capture at a time, so this must not be called while
// another is open.
Specialized specialize(const SpirvShader& shader, const std::vector<SpirvSpecConstant>& constants, bool optimize) {
    Specialized result;
    testing::internal::CaptureStderr();
    result.succeeded = shader.specialize(constants.data(), static_cast<uint32_t>(constants.size()), result.words, optimize);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

// What a check of one specialised module sees.
struct Outcome {
    // The first three members are references, so an Outcome must not outlive the module, the
    // result and the shader it was built from; the loop below only builds it as a temporary for
    // one check call.
    const SpirvWords& input;
    const SpirvWords& output;
    const SpirvShader& shader;
    // The names have to come from the input, because an optimised output has lost its OpName
    // instructions.
    std::map<std::string, uint32_t> names; // of the input

    // A misspelt name makes at() throw, so it cannot pass for a definition that was removed.
    bool keeps(const char* name) const { return fh_test::spirv_definition(output, names.at(name)) != SpirvNone; }
    size_t count(spv::Op code) const { return fh_test::spirv_count(output, op(code)); }
    // The words of the output's instruction defining the named id.
    std::vector<uint32_t> definitionOf(const char* name) const {
        const uint32_t at = fh_test::spirv_definition(output, names.at(name));
        if (at == SpirvNone) return {};
        // The high half of an instruction's first word is its length in words, that first word
        // included, so the slice ends exactly where the next instruction starts.
        return std::vector<uint32_t>(output.begin() + at, output.begin() + at + (output[at] >> 16));
    }
};

// The input with the instruction at `word` replaced by `replacement` (removed when empty).
SpirvWords replaced(const SpirvWords& module, uint32_t word, const std::vector<uint32_t>& replacement) {
    // The offset must be the first word of an instruction, since its high half decides how much is
    // cut out. The replacement may have another length, in which case all later offsets shift.
    SpirvWords out(module.begin(), module.begin() + word);
    out.insert(out.end(), replacement.begin(), replacement.end());
    out.insert(out.end(), module.begin() + word + (module[word] >> 16), module.end());
    return out;
}

// Each row works on a freshly loaded fixture, so a patch in one row cannot affect another. A row
// either expects one exact error line or a valid module that its check then examines.
TEST(SpirvSpecializer, EdgeCases) {
    struct Row {
        const char* what;
        const char* fixture;
        // Edits the words before they are parsed; null leaves the fixture as loaded.
        std::function<void(SpirvWords&)> patch;
        std::vector<SpirvSpecConstant> constants;
        bool optimize;
        std::string error; // the one line printed on failure; empty when it succeeds
        std::function<void(const Outcome&)> check;
    };
    // In the row giving one spec id twice, the first value has already turned the OpSpecConstant
    // into an OpConstant, which is opcode 43, so the second value finds nothing it can patch and
    // the message names 43.
    const std::vector<Row> rows = {
        {"spec ids the module lacks", "selection", nullptr, {{7, {1}}, {1000, {2}}}, true, "",
            [](const Outcome& o) {
                // Unknown spec ids are ignored rather than refused, so the only difference from
                // the input is what optimising always drops here: names, member names and source
                // information.
                const SpirvWords stripped = fh_test::spirv_without(
                    fh_test::spirv_without(fh_test::spirv_without(o.input, op(spv::Op::OpName)),
                        op(spv::Op::OpMemberName)),
                    op(spv::Op::OpSource));
                EXPECT_EQ(o.output, stripped);
            }},
        {"the same spec id twice", "selection", nullptr, {{0, {3}}, {0, {4}}}, true,
            "Optimization error. Can't patch opCode 43.", nullptr},
        // The constant's value word becomes a one-word instruction of its own.
        {"three-word OpSpecConstant", "selection",
            [](SpirvWords& m) {
                const uint32_t at = fh_test::spirv_find(m, op(spv::Op::OpSpecConstant));
                // A 32-bit constant normally takes four words: head, type, result id and value.
                // Claiming three leaves the value word to be read as the next instruction's head.
                m[at] = (3u << 16) | op(spv::Op::OpSpecConstant);
                // The leftover word needs a non-zero length of its own, or walking the
                // instructions would break down in parse before specialise could report the short
                // constant.
                m[at + 3] = (1u << 16) | op(spv::Op::OpFunctionEnd);
            },
            {{0, {3}}}, true, "Optimization error. Specialization constant has less words than expected.", nullptr},
        {"two values for a one-word constant", "selection", nullptr, {{0, {3, 4}}}, true,
            "Optimization error. Value count for specialization constant 0 differs from the expected size.", nullptr},
        {"IEqual on a patched constant collapses its selection", "selection", nullptr, {{0, {3}}}, true, "",
            [](const Outcome& o) {
                EXPECT_TRUE(o.keeps("then"));
                EXPECT_FALSE(o.keeps("else"));
                EXPECT_TRUE(o.keeps("merge1")) << "the taken arm still branches to it";
                EXPECT_EQ(o.count(spv::Op::OpIEqual), 0u) << "both comparisons lost their only use";
                // The phi keeps the pair of the surviving arm, and its value 10 is a constant
                // that folds the next selection too.
                const std::vector<uint32_t> phi = o.definitionOf("picked");
                // A phi is head, type and result id followed by pairs of value and parent block.
                // One remaining pair gives 3 + 2 = 5 words, and index 4 is the parent.
                ASSERT_EQ(phi.size(), 5u);
                EXPECT_EQ(phi[4], o.names.at("then"));
                EXPECT_TRUE(o.keeps("ten"));
                EXPECT_FALSE(o.keeps("other"));
                // Only the selection on the unpatched flag is left.
                EXPECT_EQ(o.count(spv::Op::OpSelectionMerge), 1u);
                EXPECT_EQ(o.count(spv::Op::OpBranchConditional), 1u);
            }},
        {"the other arm", "selection", nullptr, {{0, {5}}}, true, "",
            [](const Outcome& o) {
                // The mirror of the row before: 5 fails the comparison that 3 passes, so the
                // survivors swap, in the first selection and in the one that depends on the phi.
                EXPECT_FALSE(o.keeps("then"));
                EXPECT_TRUE(o.keeps("else"));
                const std::vector<uint32_t> phi = o.definitionOf("picked");
                ASSERT_EQ(phi.size(), 5u);
                EXPECT_EQ(phi[4], o.names.at("else"));
                EXPECT_FALSE(o.keeps("ten"));
                EXPECT_TRUE(o.keeps("other"));
            }},
        {"equal true and false labels", "selection", nullptr, {{1, {1}}}, true, "",
            [](const Outcome& o) {
                // Both labels name this block, so dropping the arm not taken must not drop the
                // block itself.
                EXPECT_TRUE(o.keeps("same"));
                EXPECT_TRUE(o.keeps("merge3"));
                EXPECT_EQ(o.count(spv::Op::OpBranchConditional), 2u) << "the selections on the unpatched mode stay";
                EXPECT_EQ(o.count(spv::Op::OpSelectionMerge), 2u);
                // Seven words are two pairs, 3 + 2 * 2: the mode is unpatched, so both arms still
                // reach the phi.
                EXPECT_EQ(o.definitionOf("picked").size(), 7u);
            }},
        {"optimisation off", "selection", nullptr, {{0, {3}}}, false, "",
            [](const Outcome& o) {
                // Only the patch: the constant becomes an OpConstant of value 3 and loses its
                // SpecId; names, branches and phis stay.
                const uint32_t constant = fh_test::spirv_definition(o.input, o.names.at("mode"));
                SpirvWords expected = o.input;
                // OpConstant has the same four-word layout as OpSpecConstant, so head and value
                // can be overwritten in place.
                expected[constant] = (4u << 16) | op(spv::Op::OpConstant);
                expected[constant + 3] = 3;
                // Removing the decoration comes last because decorations precede constants in a
                // module; done earlier, it would shift the offset held in `constant`. It relies on
                // the fixture's first OpDecorate being the SpecId of this constant.
                expected = replaced(expected, fh_test::spirv_find(expected, op(spv::Op::OpDecorate)), {});
                EXPECT_EQ(o.output, expected);
            }},
        // Only the instruction right before a conditional branch can be its selection's merge.
        {"latch branch after an add whose result id reads like a merge", "latch", nullptr, {{0, {1}}}, true, "",
            [](const Outcome& o) {
                const std::vector<uint32_t> add = o.definitionOf("next");
                ASSERT_EQ(add.size(), 5u);
                EXPECT_EQ(add[0] & 0xFFFF, op(spv::Op::OpIAdd));
                // 196855 is 0x000300F7, the head of a three-word OpSelectionMerge. As the third of
                // the add's five words it sits exactly three words before the branch, where a real
                // merge would start, so looking back by a fixed distance would mistake it for one.
                EXPECT_EQ(add[2], 196855u);
                const uint32_t branch = fh_test::spirv_definition(o.output, 196855) + 5;
                // Two words with opcode 0xF9, an unconditional OpBranch, directly after the
                // five-word add.
                EXPECT_EQ(o.output[branch], 0x000200F9u);
                EXPECT_EQ(o.output[branch + 1], o.names.at("header"));
                EXPECT_EQ(o.count(spv::Op::OpBranchConditional), 0u);
                EXPECT_TRUE(o.keeps("merge")) << "the loop's merge instruction still names it";
            }},
        {"switch with a matching case", "switch", nullptr, {{0, {1}}}, true, "",
            [](const Outcome& o) {
                const uint32_t at = fh_test::spirv_find(o.output, op(spv::Op::OpSwitch));
                ASSERT_NE(at, SpirvNone);
                const std::vector<uint32_t> cut(o.output.begin() + at, o.output.begin() + at + 3);
                // The switch shrinks to three words, head, selector and default, with no case
                // pairs. The matching case's block becomes the default, and the selector is
                // replaced by the shader's own constant id.
                EXPECT_EQ(cut, (std::vector<uint32_t>{0x000300FB, o.shader.switchConstantId, o.names.at("case1")}));
                EXPECT_EQ(o.count(spv::Op::OpSelectionMerge), 1u);
                // Case 1's block is named twice; the blocks nothing else names go.
                EXPECT_TRUE(o.keeps("case1"));
                EXPECT_FALSE(o.keeps("case0"));
                EXPECT_FALSE(o.keeps("case2"));
                EXPECT_FALSE(o.keeps("default"));
                EXPECT_TRUE(o.keeps("merge"));
            }},
        {"switch without a matching case", "switch", nullptr, {{0, {9}}}, true, "",
            [](const Outcome& o) {
                const uint32_t at = fh_test::spirv_find(o.output, op(spv::Op::OpSwitch));
                ASSERT_NE(at, SpirvNone);
                EXPECT_EQ(o.output[at], 0x000300FBu);
                // No case equals 9, so the original default stays the target and the case blocks
                // lose their last reference.
                EXPECT_EQ(o.output[at + 2], o.names.at("default"));
                EXPECT_TRUE(o.keeps("default"));
                EXPECT_FALSE(o.keeps("case0"));
                EXPECT_FALSE(o.keeps("case1"));
                EXPECT_FALSE(o.keeps("case2"));
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SpirvWords input = fh_test::load_spirv(row.fixture);
        ASSERT_FALSE(input.empty());
        // The patch must come before parse, so that the shader sees the edited words.
        if (row.patch) row.patch(input);
        SpirvShader shader;
        ASSERT_TRUE(shader.parse(input.data(), input.size() * 4));
        // Copied after the patch and the parse, so the later comparison shows whether specialise
        // itself wrote to the input.
        const SpirvWords untouched = input;
        const Specialized result = specialize(shader, row.constants, row.optimize);
        EXPECT_EQ(input, untouched) << "the parsed module never changes";
        if (!row.error.empty()) {
            EXPECT_FALSE(result.succeeded);
            // The whole captured text is compared, so a second line or a missing newline fails as
            // well.
            EXPECT_EQ(result.errors, row.error + "\n");
            continue;
        }
        ASSERT_TRUE(result.succeeded) << result.errors;
        EXPECT_EQ(result.errors, "");
        const fh_test::SpirvValidation validation = fh_test::spirv_validate(result.words);
        EXPECT_TRUE(validation.valid) << validation.output;
        if (row.check) row.check(Outcome{input, result.words, shader, fh_test::spirv_names(input)});
    }
}

// Every evaluated operation on 32-bit values: each case's result is compared with an expected
// constant, so its selection folds to "yes" when the specializer computed that value, and
// stays when the value is not a known constant.
TEST(SpirvSpecializer, EvaluatesConstantOperations) {
    // The three values feed the spec constants named a_, b_ and e_ plus the row's name; the
    // fixture compares the operation's result with the e_ constant.
    struct Row {
        const char* name;
        uint32_t a;
        uint32_t b;
        std::optional<uint32_t> expected; // none: the result stays variable
    };
    // Results wrap to 32 bits: 0x10000 * 0x10001 is 0x100010000, which leaves 0x10000. Shift
    // counts use their low five bits, so 33 shifts by 1 and 35 by 3. Logical operations treat any
    // non-zero operand as true, so LogicalAnd of 3 and 4 gives 1 although their bitwise and is 0.
    const Row rows[] = {
        {"IAdd", 0xFFFFFFFF, 2, 1},
        {"ISub", 1, 2, 0xFFFFFFFF},
        {"IMul", 0x10000, 0x10001, 0x10000},
        {"UDiv", 0xFFFFFFFE, 2, 0x7FFFFFFF},
        {"UDivByZero", 5, 0, std::nullopt},
        {"SDiv", 0xFFFFFFF9 /* -7 */, 2, 0xFFFFFFFD /* -3, truncated */},
        {"SDivByZero", 0xFFFFFFF9, 0, std::nullopt},
        {"SDivOverflow", 0x80000000 /* INT_MIN */, 0xFFFFFFFF /* -1 */, std::nullopt},
        {"ShiftRightLogical", 0x80000000, 33, 0x40000000},
        {"ShiftRightArithmetic", 0x80000000, 4, 0xF8000000},
        {"ShiftLeftLogical", 1, 35, 8},
        {"BitwiseOr", 0xF0, 0x0F, 0xFF},
        {"BitwiseXor", 0xFF, 0x0F, 0xF0},
        {"BitwiseAnd", 0xF0F0, 0xFF00, 0xF000},
        {"Not", 0x0F0F0F0F, 0, 0xF0F0F0F0},
        {"IEqual", 7, 7, 1},
        {"INotEqual", 7, 7, 0},
        {"UGreaterThan", 0xFFFFFFFF, 1, 1},
        {"UGreaterThanEqual", 1, 1, 1},
        {"ULessThan", 0xFFFFFFFF, 1, 0},
        {"ULessThanEqual", 2, 1, 0},
        {"SGreaterThan", 0xFFFFFFFF /* -1 */, 1, 0},
        {"SGreaterThanEqual", 1, 0xFFFFFFFF, 1},
        {"SLessThan", 0x80000000, 0x7FFFFFFF, 1},
        {"SLessThanEqual", 5, 5, 1},
        {"LogicalEqual", 2, 0, 0},
        {"LogicalNotEqual", 2, 0, 1},
        {"LogicalOr", 0, 0, 0},
        {"LogicalAnd", 3, 4, 1},
        {"LogicalNot", 0, 0, 1},
    };
    const SpirvWords input = fh_test::load_spirv("evaluate");
    const auto names = fh_test::spirv_names(input);
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(input.data(), input.size() * 4));

    std::vector<SpirvSpecConstant> constants;
    for (const Row& row : rows) {
        const std::string name = row.name;
        // A row without an expected value still gives its e_ constant a known 0, so only the
        // operation's own result can keep the selection open.
        const uint32_t values[3] = {row.a, row.b, row.expected.value_or(0)};
        const char* prefixes[3] = {"a_", "b_", "e_"};
        for (int k = 0; k < 3; k++) {
            const uint32_t specId = fh_test::spirv_spec_id(input, names.at(prefixes[k] + name));
            // Checked here because an id the module lacks is silently ignored by specialise, and
            // the row would then run on the fixture's default value.
            ASSERT_NE(specId, SpirvNone) << prefixes[k] << name;
            constants.push_back({specId, {values[k]}});
        }
    }
    // One call evaluates all the rows together, each through its own constants and its own
    // selection.
    const Specialized result = specialize(shader, constants, true);
    ASSERT_TRUE(result.succeeded) << result.errors;
    const fh_test::SpirvValidation validation = fh_test::spirv_validate(result.words);
    EXPECT_TRUE(validation.valid) << validation.output;

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = row.name;
        // A selection that folded leaves one of the two blocks, while one that did not fold leaves
        // both.
        const bool yes = fh_test::spirv_definition(result.words, names.at("yes_" + name)) != SpirvNone;
        const bool no = fh_test::spirv_definition(result.words, names.at("no_" + name)) != SpirvNone;
        if (row.expected) {
            EXPECT_TRUE(yes);
            EXPECT_FALSE(no) << "computed a different value";
        } else {
            // Division by zero and INT_MIN / -1 have no defined result, so both arms must survive
            // for the choice to be made at run time.
            EXPECT_TRUE(yes && no) << "folded a result that has no defined value";
        }
    }
}

// A module compiled from GLSL, specialised for several constant sets: every result is a
// valid module with fewer blocks, and sets that choose differently give different modules.
TEST(SpirvSpecializer, CompiledModuleShrinksForEveryConstantSet) {
    const SpirvWords input = fh_test::load_spirv("branches");
    SpirvShader shader;
    ASSERT_TRUE(shader.parse(input.data(), input.size() * 4));
    // Every block starts with exactly one OpLabel, so counting labels counts blocks.
    const size_t labels = fh_test::spirv_count(input, op(spv::Op::OpLabel));
    struct Set {
        uint32_t mode, select, flags;
    };
    const Set sets[] = {{0, 0, 0}, {5, 1, 1}, {5, 2, 2}, {5, 3, 3}, {2, 0, 1}, {2, 1, 0}, {7, 6, 0}, {1, 3, 2}};
    std::vector<SpirvWords> outputs;
    for (const Set& set : sets) {
        SCOPED_TRACE(testing::Message() << set.mode << " " << set.select << " " << set.flags);
        const Specialized result =
            specialize(shader, {{0, {set.mode}}, {1, {set.select}}, {2, {set.flags}}}, true);
        ASSERT_TRUE(result.succeeded) << result.errors;
        const fh_test::SpirvValidation validation = fh_test::spirv_validate(result.words);
        EXPECT_TRUE(validation.valid) << validation.output;
        EXPECT_LT(fh_test::spirv_count(result.words, op(spv::Op::OpLabel)), labels);
        EXPECT_LT(result.words.size(), input.size());
        // The three constants settle every condition in this fixture, so a single remaining
        // conditional branch means that a value was not propagated.
        EXPECT_EQ(fh_test::spirv_count(result.words, op(spv::Op::OpBranchConditional)), 0u);
        EXPECT_EQ(fh_test::spirv_count(result.words, op(spv::Op::OpSpecConstant)), 0u);
        outputs.push_back(result.words);
    }
    // Each later module is compared with the first set's only; two later sets are free to give
    // equal modules. The asserts above end the test on a failure, so index i here is also the
    // index of the set.
    for (size_t i = 1; i < outputs.size(); i++) {
        EXPECT_NE(outputs[i], outputs[0]) << "set " << i;
    }
}

}  // namespace
