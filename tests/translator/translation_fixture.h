// Test kit of the translation tests: contexts built from hand-assembled
// functions, and runs of the driver or of one instruction with a recording
// generator, their output streams captured.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "N64Kalvo/translate.h"
#include "support/recording_generator.h"

namespace translator_test {

// Sections get consecutive images in romBytes; section 0 (0x80001000, 0x1000
// bytes) exists from the start.
class ContextBuilder {
public:
    static constexpr uint32_t kBase = 0x80001000;

    ContextBuilder() { section(kBase, 0x1000); }

    uint16_t section(uint32_t vram, uint32_t size, bool relocatable = false) {
        N64Kalvo::SectionInfo s;
        s.rom = static_cast<uint32_t>(context.romBytes.size());
        s.vram = vram;
        s.size = size;
        s.relocatable = relocatable;
        context.romBytes.resize(context.romBytes.size() + size);
        context.sections.push_back(s);
        return static_cast<uint16_t>(context.sections.size() - 1);
    }

    // A function of instruction values (not the image's byte order) at `vram`;
    // its words reach the section's image when they lie inside the section.
    size_t function(const std::string& name, uint32_t vram, const std::vector<uint32_t>& code, uint16_t section = 0) {
        N64Kalvo::FunctionInfo f;
        f.name = name;
        f.vram = vram;
        f.sectionIndex = section;
        const N64Kalvo::SectionInfo& s = context.sections.at(section);
        const bool inside = vram >= s.vram && vram - s.vram + 4 * code.size() <= s.size;
        f.rom = inside ? s.rom + (vram - s.vram) : 0;
        for (size_t i = 0; i < code.size(); ++i) {
            f.words.push_back(__builtin_bswap32(code[i]));
            if (inside) word(vram + 4 * static_cast<uint32_t>(i), code[i], section);
        }
        const size_t index = context.functions.size();
        context.functionsByVram[vram].push_back(index);
        context.functions.push_back(std::move(f));
        return index;
    }

    // A big-endian word of the section's image.
    void word(uint32_t vram, uint32_t value, uint16_t section = 0) {
        const N64Kalvo::SectionInfo& s = context.sections.at(section);
        const uint32_t at = s.rom + (vram - s.vram);
        for (uint32_t i = 0; i < 4; ++i) context.romBytes.at(at + i) = static_cast<uint8_t>(value >> (24 - 8 * i));
    }

    void reloc(uint16_t section, uint32_t address, uint8_t type, uint16_t target, uint32_t offset,
               bool reference = false, uint32_t symbol = 0) {
        N64Kalvo::RelocInfo r;
        r.address = address;
        r.type = type;
        r.targetSection = target;
        r.targetSectionOffset = offset;
        r.referenceSymbol = reference;
        r.symbolIndex = symbol;
        context.sections.at(section).relocations.push_back(r);
    }

    N64Kalvo::TranslationContext context;
};

struct Translation {
    bool ok = false;
    std::vector<std::string> records;  // every operation, comments included
    std::vector<std::string> ops;      // without the comments
    std::vector<N64Kalvo::InstrFields> fields;
    std::string text;  // the output stream (with the records echoed as <record> when asked)
    std::string out;   // standard output
    std::string err;   // standard error
    bool needsLinkBranch = false;
    bool branchLikely = false;
};

struct DriverOptions {
    bool tagReferences = true;
    bool echo = false;
    N64Kalvo::StaticFunctionLists staticFunctions;
};

inline Translation finish(fh_test::RecordingGenerator& generator, std::ostringstream& stream, Translation t) {
    t.err = testing::internal::GetCapturedStderr();
    t.out = testing::internal::GetCapturedStdout();
    t.records = generator.records;
    t.ops = generator.operations();
    t.fields = generator.fields;
    t.text = stream.str();
    return t;
}

inline Translation translate(const N64Kalvo::TranslationContext& context, size_t functionIndex,
                             const DriverOptions& options = {}) {
    std::ostringstream stream;
    fh_test::RecordingGenerator generator(options.echo ? &stream : nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Translation t;
    t.ok = N64Kalvo::translateFunction(static_cast<N64Kalvo::Generator&>(generator), context, functionIndex, stream,
                                       options.staticFunctions, options.tagReferences);
    return finish(generator, stream, std::move(t));
}

// What the driver hands one instruction besides the function.
struct InstructionSetting {
    std::vector<N64Kalvo::JumpTable> tables;
    std::unordered_set<uint32_t> jumpTableLoads;
    std::unordered_set<uint32_t> gpAdds;
    size_t relocCursor = 0;
    bool tagReferences = true;
    bool indent = false;
    N64Kalvo::StaticFunctionLists staticFunctions;
};

// Instruction `index` of function `functionIndex`, records echoed into the text.
inline Translation translateOne(const N64Kalvo::TranslationContext& context, size_t functionIndex, size_t index,
                                const InstructionSetting& setting = {}) {
    const N64Kalvo::FunctionInfo& function = context.functions.at(functionIndex);
    std::vector<N64Kalvo::Instruction> instructions;
    for (size_t i = 0; i < function.words.size(); ++i) {
        instructions.push_back(
            N64Kalvo::decodeImageWord(function.words[i], function.vram + 4 * static_cast<uint32_t>(i)));
    }
    std::ostringstream stream;
    fh_test::RecordingGenerator generator(&stream);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Translation t;
    t.ok = N64Kalvo::translateInstruction(static_cast<N64Kalvo::Generator&>(generator), context, function,
                                          functionIndex, setting.tables, setting.jumpTableLoads, setting.gpAdds, index,
                                          instructions, stream, setting.indent, false, 0, setting.relocCursor,
                                          t.needsLinkBranch, t.branchLikely, setting.tagReferences,
                                          setting.staticFunctions);
    return finish(generator, stream, std::move(t));
}

}  // namespace translator_test
