// Test kit: SPIR-V modules built from the fixtures in support/spirv/ (GLSL through glslc -O,
// assembly through spirv-as, at build time), a walk over their instructions, word patches,
// and validation by spirv-val for Vulkan 1.0.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fh_test {

using SpirvWords = std::vector<uint32_t>;

// The built fixture `name` (without ".spv"); an empty module, with a test failure, when missing.
SpirvWords load_spirv(const std::string& name);

struct SpirvInstructionAt {
    uint32_t word = 0;    // index of the first word
    uint32_t opcode = 0;
    uint32_t count = 0;   // word count
};

// The instructions of a well-formed module, in module order (the walk stops at a zero count).
std::vector<SpirvInstructionAt> spirv_instructions(const SpirvWords& module);
size_t spirv_count(const SpirvWords& module, uint32_t opcode);
// Word index of the nth (from 0) instruction with the opcode; the test fails when there is none.
uint32_t spirv_find(const SpirvWords& module, uint32_t opcode, size_t nth = 0);
// Word index of the instruction defining `id` (its result id), or none (0xFFFFFFFF).
uint32_t spirv_definition(const SpirvWords& module, uint32_t id);
// The ids that OpName gives names to, by name.
std::map<std::string, uint32_t> spirv_names(const SpirvWords& module);
// The SpecId decorating `id`, or none (0xFFFFFFFF).
uint32_t spirv_spec_id(const SpirvWords& module, uint32_t id);
// The module without the instructions of the given opcode.
SpirvWords spirv_without(const SpirvWords& module, uint32_t opcode);

struct SpirvValidation {
    bool valid = false;
    std::string output; // what spirv-val printed
};
// With `scalar_block_layout`, buffers may use the scalar layout (the raster shaders' records).
SpirvValidation spirv_validate(const SpirvWords& module, bool scalar_block_layout = false);

}  // namespace fh_test
