/*
 * Extracts the code of one 32-bit MIPS object file without linking it, and packs it as a mod with
 * a single section. The reader checks the header, finds .text, refuses it if it has relocations,
 * and then collects the functions that the symbol tables place there. The packer gives these bytes
 * an address and writes the symbol file and binary. Function positions tie the two together: the
 * sorted order the reader leaves is the numbering that replacements use.
 */
#include "support/mips_object.h"

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>

#include "N64Kalvo/symbol_file.h"

namespace fh_test {

namespace {

// Holds the file's bytes and reads numbers of up to four bytes, which is enough for the fields of
// a 32-bit ELF.
struct ObjectFile {
    std::vector<uint8_t> bytes;
    // Testing offset first keeps the subtraction from wrapping, so a very large size fails here.
    bool has(uint64_t offset, uint64_t size) const { return offset <= bytes.size() && size <= bytes.size() - offset; }
    // Big-endian; callers check the range first.
    uint32_t read(uint64_t offset, unsigned size) const {
        uint32_t v = 0;
        for (unsigned i = 0; i < size; ++i) v = v << 8 | bytes[offset + i];
        return v;
    }
};

// The name stays an offset into the name table, since that table can be located only once all
// headers are read.
struct ObjectSection {
    uint32_t name = 0;
    uint32_t type = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
};

// The sums are made in 64 bits, because two 32-bit offsets added together could wrap back into the
// file. An offset past the table yields an empty string.
std::string string_at(const ObjectFile& file, const ObjectSection& table, uint32_t at) {
    std::string s;
    for (uint64_t i = uint64_t{table.offset} + at; i < uint64_t{table.offset} + table.size && i < file.bytes.size(); ++i) {
        if (file.bytes[i] == 0) break;
        s.push_back(static_cast<char>(file.bytes[i]));
    }
    return s;
}

}  // namespace

bool read_mips_object_text(const std::string& path, MipsObjectText& out, std::string& error) {
    out = MipsObjectText{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    ObjectFile file{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})};
    const auto& bytes = file.bytes;
    // The whole header is tested for length before any field is read, which also covers the header
    // reads after this test.
    if (!file.has(0, sizeof(Elf32_Ehdr)) || bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 ||
        bytes[EI_MAG2] != ELFMAG2 || bytes[EI_MAG3] != ELFMAG3 || bytes[EI_CLASS] != ELFCLASS32 ||
        bytes[EI_DATA] != ELFDATA2MSB || file.read(offsetof(Elf32_Ehdr, e_type), 2) != ET_REL ||
        file.read(offsetof(Elf32_Ehdr, e_machine), 2) != EM_MIPS) {
        error = path + " is not a big-endian 32-bit MIPS object file";
        return false;
    }
    const uint32_t shoff = file.read(offsetof(Elf32_Ehdr, e_shoff), 4);
    const uint32_t shentsize = file.read(offsetof(Elf32_Ehdr, e_shentsize), 2);
    const uint32_t shnum = file.read(offsetof(Elf32_Ehdr, e_shnum), 2);
    const uint32_t shstrndx = file.read(offsetof(Elf32_Ehdr, e_shstrndx), 2);
    // An entry at least as large as the struct, together with the table's range test, puts every
    // field read in the loop below inside the file. The product is widened first so that it cannot
    // wrap.
    if (shentsize < sizeof(Elf32_Shdr) || !file.has(shoff, uint64_t{shnum} * shentsize) || shstrndx >= shnum) {
        error = path + ": section headers outside the file";
        return false;
    }
    std::vector<ObjectSection> sections(shnum);
    for (uint32_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + uint64_t{i} * shentsize;
        ObjectSection& s = sections[i];
        s.name = file.read(at + offsetof(Elf32_Shdr, sh_name), 4);
        s.type = file.read(at + offsetof(Elf32_Shdr, sh_type), 4);
        s.offset = file.read(at + offsetof(Elf32_Shdr, sh_offset), 4);
        s.size = file.read(at + offsetof(Elf32_Shdr, sh_size), 4);
        s.link = file.read(at + offsetof(Elf32_Shdr, sh_link), 4);
        s.info = file.read(at + offsetof(Elf32_Shdr, sh_info), 4);
        // NOBITS sections take no space in the file, so their range is not tested.
        if (s.type != SHT_NOBITS && !file.has(s.offset, s.size)) {
            error = path + ": a section outside the file";
            return false;
        }
    }
    // shnum is one past the last valid index and so means "not found". If several sections bear
    // the name, the last one is used.
    uint32_t text = shnum;
    for (uint32_t i = 0; i < shnum; ++i)
        if (string_at(file, sections[shstrndx], sections[i].name) == ".text") text = i;
    // The "not found" test must come first, as it guards the two uses of sections[text].
    if (text == shnum || sections[text].type != SHT_PROGBITS || sections[text].size % 4 != 0) {
        error = path + ": no .text of whole words";
        return false;
    }
    for (const ObjectSection& s : sections) {
        // info names the section that the relocations change. An empty relocation section changes
        // nothing and is let through.
        if ((s.type == SHT_REL || s.type == SHT_RELA) && s.info == text && s.size != 0) {
            error = path + ": .text has relocations, which this kit does not apply";
            return false;
        }
    }
    // The range lies inside the file because the header loop has tested each section that is not
    // NOBITS, and .text is known to be PROGBITS here.
    out.text.assign(bytes.begin() + sections[text].offset, bytes.begin() + sections[text].offset + sections[text].size);
    for (const ObjectSection& table : sections) {
        if (table.type != SHT_SYMTAB || table.link >= shnum) continue;
        for (uint64_t at = table.offset; at + sizeof(Elf32_Sym) <= uint64_t{table.offset} + table.size;
             at += sizeof(Elf32_Sym)) {
            const uint32_t info = file.read(at + offsetof(Elf32_Sym, st_info), 1);
            const uint32_t section = file.read(at + offsetof(Elf32_Sym, st_shndx), 2);
            // Drops undefined functions and those in other sections, whose values would not be
            // offsets into .text.
            if (ELF32_ST_TYPE(info) != STT_FUNC || section != text) continue;
            MipsObjectFunction f;
            f.name = string_at(file, sections[table.link], file.read(at + offsetof(Elf32_Sym, st_name), 4));
            // In a relocatable object a symbol's value counts from the start of its section, so it
            // is already the offset in .text.
            f.offset = file.read(at + offsetof(Elf32_Sym, st_value), 4);
            f.size = file.read(at + offsetof(Elf32_Sym, st_size), 4);
            // Whole words are required because the packer copies functions into a word array. With
            // 0x40 bytes of .text, offset 0x30 and size 0x10 pass, while size 0x14 fails; an
            // offset equal to the end passes only with size 0.
            if (f.offset % 4 != 0 || f.size % 4 != 0 || f.offset > out.text.size() || f.size > out.text.size() - f.offset) {
                error = path + ": function " + f.name + " lies outside .text";
                return false;
            }
            out.functions.push_back(std::move(f));
        }
    }
    // Callers name functions by position, so this order has to be settled before any replacement
    // is made.
    std::sort(out.functions.begin(), out.functions.end(),
              [](const MipsObjectFunction& a, const MipsObjectFunction& b) { return a.offset < b.offset; });
    return true;
}

// Every function is pushed in the order of `object.functions`, so positions in that list hold in
// the context too.
bool mips_object_mod_files(const MipsObjectText& object, uint32_t vram,
                           const std::vector<N64Kalvo::FunctionReplacement>& replacements,
                           std::vector<uint8_t>& symbols, std::vector<uint8_t>& binary) {
    N64Kalvo::TranslationContext context;
    N64Kalvo::SectionInfo section;
    // The binary is .text alone, so it starts at offset 0 and a function's rom is simply its
    // offset in .text.
    section.rom = 0;
    section.vram = vram;
    section.size = static_cast<uint32_t>(object.text.size());
    section.name = ".text";
    section.relocatable = true;
    context.sections.push_back(std::move(section));
    context.sectionFunctions.resize(1);
    for (const MipsObjectFunction& f : object.functions) {
        N64Kalvo::FunctionInfo function;
        function.vram = vram + f.offset;
        function.rom = f.offset;
        function.name = f.name;
        function.sectionIndex = 0;
        function.words.resize(f.size / 4);
        // The reader accepted only sizes divisible by four, so the words have room for exactly
        // f.size bytes. They keep the file's big-endian order.
        std::copy_n(object.text.begin() + f.offset, f.size, reinterpret_cast<uint8_t*>(function.words.data()));
        const size_t index = context.functions.size();
        context.functionsByVram[function.vram].push_back(index);
        context.sectionFunctions[0].push_back(index);
        context.exportedFunctions.push_back(index);
        context.functions.push_back(std::move(function));
    }
    context.romBytes = object.text;
    context.replacements = replacements;
    // The writer sees only the context, so bytes, functions and replacements must all be in place
    // before this call.
    symbols = N64Kalvo::writeSymbolFile(context);
    binary = object.text;
    return !symbols.empty();
}

}  // namespace fh_test
