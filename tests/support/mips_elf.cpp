/*
 * Loads a linked big-endian MIPS ELF file into memory, turns it into segments, functions and
 * resolved relocations, and builds a translation context or a pair of mod files from them. The
 * order of reading matters: segments come first because functions and relocation targets are
 * placed by the segment that holds their address, then sections and symbols because relocations
 * name both by index. The relocation pass patches nothing; the words are already linked, so it
 * works back from them to the address they refer to. The context builder uses segment indices as
 * section indices, and the mod file writer starts from that context.
 */
#include "support/mips_elf.h"

#include <elf.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>

#include "N64Kalvo/symbol_file.h"

namespace fh_test {

namespace {

// Holds the whole file and reads unsigned big-endian numbers of up to eight bytes from it. read
// does not test its range, so the range has to lie inside the file before the call.
class BigEndianFile {
public:
    explicit BigEndianFile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    // The subtraction runs only once offset is known to be inside the file, so it cannot wrap; a
    // sum of offset and size could. In a file of 100 bytes, (96, 4) and (100, 0) pass and (96, 5)
    // fails.
    bool has(uint64_t offset, uint64_t size) const { return offset <= m_bytes.size() && size <= m_bytes.size() - offset; }
    uint64_t read(uint64_t offset, unsigned size) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i) v = v << 8 | m_bytes[offset + i];
        return v;
    }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// One section header in a form shared by both ELF classes. The address is cut to 32 bits, while
// offset and size keep 64 bits so that the test against the file length sees their full values.
struct Section {
    std::string name;
    uint32_t type = 0;
    uint64_t flags = 0;
    uint32_t address = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
    uint32_t info = 0;
    uint64_t entrySize = 0;
};

// One symbol table entry, with a 64-bit value and size cut to their low 32 bits.
struct Symbol {
    std::string name;
    uint32_t value = 0;
    uint32_t size = 0;
    uint8_t type = 0;
    uint16_t section = 0;
};

// Stops at a zero byte, the table's end or the file's end, whichever comes first. An offset past
// the table therefore gives an empty string, not an error.
std::string stringAt(const BigEndianFile& file, const Section& table, uint64_t at) {
    std::string s;
    for (uint64_t i = table.offset + at; i < table.offset + table.size && i < file.bytes().size(); ++i) {
        if (file.bytes()[i] == 0) break;
        s.push_back(static_cast<char>(file.bytes()[i]));
    }
    return s;
}

// The low half of an address is a signed number: 0x7FFF stays 32767, but 0x8000 becomes -32768.
int32_t signExtend16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }

}  // namespace

// `out` is cleared at the start and filled as the file is read, so after a false return it may
// hold a partial result.
bool read_mips_elf(const std::string& path, MipsElfImage& out, std::string& error) {
    out = MipsElfImage{};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    const BigEndianFile file(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    const auto& bytes = file.bytes();
    // The length test has to come first, since the tests after it index straight into the
    // identification bytes.
    if (!file.has(0, EI_NIDENT) || bytes[EI_MAG0] != ELFMAG0 || bytes[EI_MAG1] != ELFMAG1 ||
        bytes[EI_MAG2] != ELFMAG2 || bytes[EI_MAG3] != ELFMAG3 || bytes[EI_DATA] != ELFDATA2MSB) {
        error = path + " is not a big-endian ELF file";
        return false;
    }
    const bool is64 = bytes[EI_CLASS] == ELFCLASS64;
    out.is64 = is64;
    // Width of the fields whose size depends on the class, such as addresses and file offsets.
    // Counts, entry sizes and the machine number take two bytes in both classes.
    const unsigned word = is64 ? 8 : 4;

    // Header fields.
    const uint64_t machine = file.read(is64 ? offsetof(Elf64_Ehdr, e_machine) : offsetof(Elf32_Ehdr, e_machine), 2);
    if (machine != EM_MIPS) {
        error = path + " is not MIPS code";
        return false;
    }
    const uint64_t phoff = file.read(is64 ? offsetof(Elf64_Ehdr, e_phoff) : offsetof(Elf32_Ehdr, e_phoff), word);
    const uint64_t shoff = file.read(is64 ? offsetof(Elf64_Ehdr, e_shoff) : offsetof(Elf32_Ehdr, e_shoff), word);
    const uint64_t phentsize = file.read(is64 ? offsetof(Elf64_Ehdr, e_phentsize) : offsetof(Elf32_Ehdr, e_phentsize), 2);
    const uint64_t phnum = file.read(is64 ? offsetof(Elf64_Ehdr, e_phnum) : offsetof(Elf32_Ehdr, e_phnum), 2);
    const uint64_t shentsize = file.read(is64 ? offsetof(Elf64_Ehdr, e_shentsize) : offsetof(Elf32_Ehdr, e_shentsize), 2);
    const uint64_t shnum = file.read(is64 ? offsetof(Elf64_Ehdr, e_shnum) : offsetof(Elf32_Ehdr, e_shnum), 2);
    const uint64_t shstrndx = file.read(is64 ? offsetof(Elf64_Ehdr, e_shstrndx) : offsetof(Elf32_Ehdr, e_shstrndx), 2);
    // Both factors of each product come from 16-bit fields, so the products cannot overflow 64
    // bits. The last test also refuses a file without sections, where no index is below shnum.
    if (!file.has(phoff, phnum * phentsize) || !file.has(shoff, shnum * shentsize) || shstrndx >= shnum) {
        error = path + ": headers outside the file";
        return false;
    }

    // Loaded segments, their bytes one after another in the image.
    for (uint64_t i = 0; i < phnum; ++i) {
        const uint64_t at = phoff + i * phentsize;
        const uint64_t type = file.read(at + (is64 ? offsetof(Elf64_Phdr, p_type) : offsetof(Elf32_Phdr, p_type)), 4);
        // Skipped headers get no entry in out.segments, so a segment index counts loaded segments
        // only and is not a program header index.
        if (type != PT_LOAD) continue;
        const uint64_t offset = file.read(at + (is64 ? offsetof(Elf64_Phdr, p_offset) : offsetof(Elf32_Phdr, p_offset)), word);
        const uint64_t vaddr = file.read(at + (is64 ? offsetof(Elf64_Phdr, p_vaddr) : offsetof(Elf32_Phdr, p_vaddr)), word);
        const uint64_t filesz = file.read(at + (is64 ? offsetof(Elf64_Phdr, p_filesz) : offsetof(Elf32_Phdr, p_filesz)), word);
        const uint64_t memsz = file.read(at + (is64 ? offsetof(Elf64_Phdr, p_memsz) : offsetof(Elf32_Phdr, p_memsz)), word);
        // The second test keeps memsz - filesz, the zero-initialised size, from wrapping below
        // zero.
        if (!file.has(offset, filesz) || memsz < filesz) {
            error = path + ": a segment outside the file";
            return false;
        }
        MipsElfSegment segment;
        // Keeps the low half of a sign-extended 64-bit address: 0xFFFFFFFF80001000 becomes
        // 0x80001000.
        segment.vram = static_cast<uint32_t>(vaddr);
        // Taken before the segment's bytes are appended, so it is where they begin. The padding
        // added afterwards keeps the next start on a word: a first segment of 0x101 bytes fills
        // the image to 0x104, where the second begins, while its own fileSize stays 0x101.
        segment.imageOffset = static_cast<uint32_t>(out.image.size());
        segment.fileSize = static_cast<uint32_t>(filesz);
        segment.bssSize = static_cast<uint32_t>(memsz - filesz);
        out.image.insert(out.image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                         bytes.begin() + static_cast<std::ptrdiff_t>(offset + filesz));
        while (out.image.size() % 4 != 0) out.image.push_back(0);
        out.segments.push_back(segment);
    }
    // Finds the first segment that covers an address, its zero-initialised tail included.
    // Comparing the distance from the start avoids computing an end that could wrap. With vram
    // 0x80001000, 0x100 file bytes and 0x20 zero bytes, 0x8000111F is inside and 0x80001120 is
    // not.
    auto segmentOf = [&](uint32_t address) -> std::optional<uint16_t> {
        for (size_t s = 0; s < out.segments.size(); ++s) {
            const MipsElfSegment& segment = out.segments[s];
            if (address >= segment.vram && address - segment.vram < segment.fileSize + segment.bssSize) {
                return static_cast<uint16_t>(s);
            }
        }
        return std::nullopt;
    };

    std::vector<Section> sections(shnum);
    for (uint64_t i = 0; i < shnum; ++i) {
        const uint64_t at = shoff + i * shentsize;
        Section& s = sections[i];
        // Picks the offset and the width of a header field by class, so each field is named once
        // for both layouts.
        auto field = [&](size_t off32, size_t off64, unsigned size32, unsigned size64) {
            return file.read(at + (is64 ? off64 : off32), is64 ? size64 : size32);
        };
        s.type = static_cast<uint32_t>(field(offsetof(Elf32_Shdr, sh_type), offsetof(Elf64_Shdr, sh_type), 4, 4));
        s.flags = field(offsetof(Elf32_Shdr, sh_flags), offsetof(Elf64_Shdr, sh_flags), 4, 8);
        s.address = static_cast<uint32_t>(field(offsetof(Elf32_Shdr, sh_addr), offsetof(Elf64_Shdr, sh_addr), 4, 8));
        s.offset = field(offsetof(Elf32_Shdr, sh_offset), offsetof(Elf64_Shdr, sh_offset), 4, 8);
        s.size = field(offsetof(Elf32_Shdr, sh_size), offsetof(Elf64_Shdr, sh_size), 4, 8);
        s.link = static_cast<uint32_t>(field(offsetof(Elf32_Shdr, sh_link), offsetof(Elf64_Shdr, sh_link), 4, 4));
        s.info = static_cast<uint32_t>(field(offsetof(Elf32_Shdr, sh_info), offsetof(Elf64_Shdr, sh_info), 4, 4));
        s.entrySize = field(offsetof(Elf32_Shdr, sh_entsize), offsetof(Elf64_Shdr, sh_entsize), 4, 8);
        // A NOBITS section such as .bss takes no bytes in the file, so its offset and size are not
        // held against the file length.
        if (s.type != SHT_NOBITS && !file.has(s.offset, s.size)) {
            error = path + ": a section outside the file";
            return false;
        }
    }
    // Names need a second pass because the section that holds them can stand at any index, and its
    // offset and size must be known first.
    for (uint64_t i = 0; i < shnum; ++i) {
        // The name offset is the first field of a section header and four bytes wide in both
        // classes, so no class choice is needed.
        const uint64_t nameAt = file.read(shoff + i * shentsize, 4);
        sections[i].name = stringAt(file, sections[shstrndx], nameAt);
    }

    // Symbols.
    std::vector<Symbol> symbols;
    // The first symbol table found serves every relocation section. Its link field is the index of
    // the string table with the symbol names, hence the range test.
    const auto symtab = std::find_if(sections.begin(), sections.end(), [](const Section& s) { return s.type == SHT_SYMTAB; });
    if (symtab == sections.end() || symtab->link >= sections.size()) {
        error = path + " has no symbol table";
        return false;
    }
    const uint64_t symbolSize = is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
    // Advances by whole entries, so a partial entry at the end of the table is ignored.
    for (uint64_t at = symtab->offset; at + symbolSize <= symtab->offset + symtab->size; at += symbolSize) {
        Symbol symbol;
        // The two classes order the fields of a symbol differently, so each branch takes offsets
        // from its own struct. The type is the low four bits of the info byte: 0x12 gives 2, a
        // function.
        if (is64) {
            symbol.name = stringAt(file, sections[symtab->link], file.read(at + offsetof(Elf64_Sym, st_name), 4));
            symbol.type = ELF64_ST_TYPE(file.read(at + offsetof(Elf64_Sym, st_info), 1));
            symbol.section = static_cast<uint16_t>(file.read(at + offsetof(Elf64_Sym, st_shndx), 2));
            symbol.value = static_cast<uint32_t>(file.read(at + offsetof(Elf64_Sym, st_value), 8));
            symbol.size = static_cast<uint32_t>(file.read(at + offsetof(Elf64_Sym, st_size), 8));
        } else {
            symbol.name = stringAt(file, sections[symtab->link], file.read(at + offsetof(Elf32_Sym, st_name), 4));
            symbol.type = ELF32_ST_TYPE(file.read(at + offsetof(Elf32_Sym, st_info), 1));
            symbol.section = static_cast<uint16_t>(file.read(at + offsetof(Elf32_Sym, st_shndx), 2));
            symbol.value = static_cast<uint32_t>(file.read(at + offsetof(Elf32_Sym, st_value), 4));
            symbol.size = static_cast<uint32_t>(file.read(at + offsetof(Elf32_Sym, st_size), 4));
        }
        // Every entry is kept, the null symbol at index 0 included, because relocations refer to
        // symbols by their position in this list.
        symbols.push_back(symbol);
    }
    for (const Symbol& symbol : symbols) {
        // Undefined functions and labels of size zero have no words to translate and are left out.
        if (symbol.type != STT_FUNC || symbol.size == 0) continue;
        const std::optional<uint16_t> segment = segmentOf(symbol.value);
        if (!segment) {
            error = path + ": function " + symbol.name + " outside every segment";
            return false;
        }
        out.functions.push_back(MipsElfFunction{symbol.name, symbol.value, symbol.size, *segment});
    }
    // Only the function list is reordered; `symbols` keeps the table's order for the relocation
    // pass.
    std::sort(out.functions.begin(), out.functions.end(),
              [](const MipsElfFunction& a, const MipsElfFunction& b) { return a.vram < b.vram; });

    // The final word at an address, as linked.
    auto wordAt = [&](uint32_t address) -> std::optional<uint32_t> {
        // An address in the zero-initialised tail has a segment but no bytes in the image, so the
        // file size is tested as well before the bytes are read.
        const std::optional<uint16_t> s = segmentOf(address);
        if (!s) return std::nullopt;
        const MipsElfSegment& segment = out.segments[*s];
        const uint64_t offset = static_cast<uint64_t>(segment.imageOffset) + (address - segment.vram);
        // All four bytes must come from the file: with a fileSize of 0x100, distance 0xFC passes
        // and 0xFD does not.
        if (address - segment.vram + 4 > segment.fileSize) return std::nullopt;
        const uint8_t* p = out.image.data() + offset;
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
               p[3];
    };

    // Relocations (REL for ELF32, RELA for ELF64, whose info packs up to three types).
    for (const Section& relSection : sections) {
        if (relSection.type != SHT_REL && relSection.type != SHT_RELA) continue;
        // For a relocation section, info is the index of the section whose words it changes.
        if (relSection.info >= sections.size()) continue;
        const Section& patched = sections[relSection.info];
        // Sections that are not loaded, such as debug data, have no words in the image, so their
        // relocations would fail the image test below.
        if (!(patched.flags & SHF_ALLOC)) continue;
        const bool rela = relSection.type == SHT_RELA;
        const uint64_t entry = relSection.entrySize;
        struct Raw {
            uint32_t address;
            uint32_t type;
            uint32_t symbol;
            int64_t addend;
        };
        // All entries are gathered in file order before any is resolved, because pairing HI16 with
        // LO16 looks both forward and back by position.
        std::vector<Raw> raw;
        // An entry size of zero skips the section; without that test the loop would never advance.
        for (uint64_t at = relSection.offset; entry != 0 && at + entry <= relSection.offset + relSection.size; at += entry) {
            Raw r{};
            r.address = static_cast<uint32_t>(file.read(at, word));
            const uint64_t info = file.read(at + word, word);
            // The 64-bit info has the symbol in its upper half and the first type in its lowest
            // byte: 0x0000000500000012 is symbol 5, type 18. The two bytes above the type hold
            // further operations on the same word, and any of them set is refused.
            if (is64) {
                r.symbol = static_cast<uint32_t>(info >> 32);
                r.type = static_cast<uint32_t>(info & 0xFF);
                if (((info >> 8) & 0xFFFF) != 0) {
                    error = path + ": a composite relocation";
                    return false;
                }
            } else {
                // The 32-bit info has the type in the low byte and the symbol above it: 0x00000506
                // is symbol 5, type 6.
                r.symbol = static_cast<uint32_t>(ELF32_R_SYM(info));
                r.type = static_cast<uint32_t>(ELF32_R_TYPE(info));
            }
            if (rela) r.addend = static_cast<int64_t>(file.read(at + 2 * word, word));
            raw.push_back(r);
        }
        // The full address of a HI16 (with `h` its word) and LO16 (word `l`) pair.
        auto pairTarget = [](uint32_t h, uint32_t l) { return ((h & 0xFFFF) << 16) + static_cast<uint32_t>(signExtend16(l)); };
        for (size_t i = 0; i < raw.size(); ++i) {
            const Raw& r = raw[i];
            if (r.type == R_MIPS_NONE) continue;
            if (r.type != R_MIPS_32 && r.type != R_MIPS_26 && r.type != R_MIPS_HI16 && r.type != R_MIPS_LO16 &&
                r.type != R_MIPS_64) {
                error = path + ": relocation type " + std::to_string(r.type) + " is not one the translator handles";
                return false;
            }
            if (r.symbol >= symbols.size()) {
                error = path + ": a relocation names no symbol";
                return false;
            }
            const std::optional<uint32_t> word32 = wordAt(r.address);
            // A 64-bit relocation covers two words, so the second must be in the image too.
            if (!word32 || (r.type == R_MIPS_64 && !wordAt(r.address + 4))) {
                error = path + ": a relocation outside the image";
                return false;
            }
            const Symbol& symbol = symbols[r.symbol];
            // Where the symbol's own section lies: a HI16/LO16 pair may point one
            // past its end (an end pointer), and a LO16 finds its HI16 by it.
            std::optional<std::pair<uint32_t, uint32_t>> symbolSection;
            // Index 0 means undefined, and reserved values such as SHN_ABS normally lie above the
            // section count; a symbol with either has no section range.
            if (symbol.section > 0 && symbol.section < sections.size()) {
                const Section& s = sections[symbol.section];
                symbolSection = {s.address, static_cast<uint32_t>(s.address + s.size)};
            }
            uint32_t target = 0;
            if (rela) {
                // Cutting the sum to 32 bits also makes a negative 32-bit addend work though it
                // was read unsigned: 0x80001000 plus 0xFFFFFFFC gives 0x80000FFC.
                target = static_cast<uint32_t>(symbol.value + r.addend);
            } else if (r.type == R_MIPS_32) {
                target = *word32;  // the word holds symbol plus addend once linked
            } else if (r.type == R_MIPS_26) {
                // The jump field counts words inside the 256 MB region of the instruction after
                // the jump. At 0x80001000 the word 0x0C000800 has field 0x800, which gives
                // 0x80002000.
                target = ((r.address + 4) & 0xF0000000) | ((*word32 & 0x03FFFFFF) << 2);
            } else if (r.type == R_MIPS_HI16) {
                // A HI16 pairs with the next LO16 of its symbol (the assembler
                // places each HI16 before a LO16 of the same symbol and addend);
                // linked, the pair holds the full address.
                std::optional<size_t> lo;
                // The loop ends at the first match, so the nearest following LO16 is taken.
                for (size_t j = i + 1; j < raw.size() && !lo; ++j)
                    if (raw[j].type == R_MIPS_LO16 && raw[j].symbol == r.symbol) lo = j;
                if (!lo) {
                    error = path + ": an unpaired HI16 relocation";
                    return false;
                }
                // The low half is added as a signed number, so the high half may be one more than
                // the target's own: halves 0x8001 and 0xFFF0 give 0x8000FFF0.
                target = pairTarget(*word32, *wordAt(raw[*lo].address));
            } else {
                // A LO16 takes the last HI16 of its symbol before it; several LO16s
                // may share one HI16 that the assembler placed after them, so
                // without one the HI16s of the symbol are tried, and the one
                // whose address lies in the symbol's section (its end included) is
                // taken when it is the only such address.
                std::optional<size_t> hi;
                // The index is tested and then lowered, so the search runs from i - 1 down to 0
                // and does nothing when i is 0.
                for (size_t j = i; j-- > 0 && !hi;)
                    if (raw[j].type == R_MIPS_HI16 && raw[j].symbol == r.symbol) hi = j;
                if (hi) {
                    target = pairTarget(*wordAt(raw[*hi].address), *word32);
                } else {
                    std::optional<uint32_t> found;
                    bool ambiguous = false;
                    // Tries this low half with each HI16 of the symbol, wherever it stands in the
                    // list. For a section from 0x80010000 to 0x80010100 and low half 0x0040, high
                    // half 0x8001 gives 0x80010040, which fits, while 0x8002 gives 0x80020040,
                    // which is dropped.
                    for (const Raw& other : raw) {
                        if (other.type != R_MIPS_HI16 || other.symbol != r.symbol || !symbolSection) continue;
                        const uint32_t candidate = pairTarget(*wordAt(other.address), *word32);
                        if (candidate < symbolSection->first || candidate > symbolSection->second) continue;
                        // Several HI16s that lead to the same address agree; only two different
                        // addresses inside the range make the choice ambiguous.
                        if (found && *found != candidate) ambiguous = true;
                        found = candidate;
                    }
                    if (!found || ambiguous) {
                        error = path + ": an unpaired LO16 relocation";
                        return false;
                    }
                    target = *found;
                }
            }
            std::optional<uint16_t> segment = segmentOf(target);
            if (!segment && symbolSection && target == symbolSection->second) {
                // An end pointer: the segment that holds the section's last byte.
                if (target != symbolSection->first) segment = segmentOf(target - 1);
            }
            if (!segment) {
                error = path + ": a relocation resolves outside every segment";
                return false;
            }
            // The accepted types go no higher than 18, so the narrowing to eight bits loses
            // nothing.
            out.relocations.push_back(MipsElfReloc{r.address, static_cast<uint8_t>(r.type), target, *segment, patched.name});
        }
    }
    // The stable sort keeps relocations of the same address in the order they were read.
    std::stable_sort(out.relocations.begin(), out.relocations.end(),
                     [](const MipsElfReloc& a, const MipsElfReloc& b) { return a.address < b.address; });
    return true;
}

// Makes one section per segment in the same order, so a segment index found by read_mips_elf is
// used unchanged as a section index.
N64Kalvo::TranslationContext context_at_link_address(const MipsElfImage& elf) {
    N64Kalvo::TranslationContext context;
    // The image stands in for the ROM, which is why image offsets serve as rom offsets below.
    context.romBytes = elf.image;
    context.sectionFunctions.resize(elf.segments.size());
    for (size_t s = 0; s < elf.segments.size(); ++s) {
        const MipsElfSegment& segment = elf.segments[s];
        N64Kalvo::SectionInfo section;
        section.rom = segment.imageOffset;
        section.vram = segment.vram;
        section.size = segment.fileSize;
        section.bssSize = segment.bssSize;
        section.name = "corpus_section_" + std::to_string(s);
        context.sections.push_back(std::move(section));
    }
    for (const MipsElfReloc& r : elf.relocations) {
        // read_mips_elf only keeps relocations of words inside a segment.
        size_t own = 0;
        // Only file bytes count here, since a relocated word cannot lie in the zero-initialised
        // tail. The last segment is taken without being tested.
        while (own + 1 < elf.segments.size() &&
               !(r.address >= elf.segments[own].vram && r.address - elf.segments[own].vram < elf.segments[own].fileSize)) {
            ++own;
        }
        N64Kalvo::RelocInfo reloc;
        reloc.address = r.address;
        reloc.type = r.type;
        reloc.targetSection = r.targetSegment;
        // For an end pointer this can equal the segment's full size: target 0x80001100 in a
        // segment at 0x80001000 of 0x100 bytes gives 0x100.
        reloc.targetSectionOffset = r.target - elf.segments[r.targetSegment].vram;
        context.sections[own].relocations.push_back(reloc);
    }
    for (const MipsElfFunction& f : elf.functions) {
        const MipsElfSegment& segment = elf.segments[f.segment];
        N64Kalvo::FunctionInfo function;
        function.vram = f.vram;
        // With imageOffset 0x104 and vram 0x80002000, a function at 0x80002010 has rom 0x114.
        function.rom = segment.imageOffset + (f.vram - segment.vram);
        function.name = f.name;
        function.sectionIndex = f.segment;
        // Only whole words are kept: a size of 10 gives two words, and the copy is sized from the
        // words, not from f.size.
        function.words.resize(f.size / 4);
        // The bytes are copied unswapped, so the words stay in big-endian order in memory,
        // whatever the host's order.
        std::copy_n(elf.image.begin() + function.rom, 4 * function.words.size(),
                    reinterpret_cast<uint8_t*>(function.words.data()));
        // Taken before the function is appended, so it is the position it will have. Each address
        // maps to a list because two names may share one address.
        const size_t index = context.functions.size();
        context.functionsByVram[function.vram].push_back(index);
        context.sectionFunctions[f.segment].push_back(index);
        context.functions.push_back(std::move(function));
    }
    return context;
}

// The binary is the same image the context used as its ROM, so the rom offsets in the symbol file
// are also offsets into the binary.
bool mod_files(const MipsElfImage& elf, std::vector<uint8_t>& symbols, std::vector<uint8_t>& binary) {
    N64Kalvo::TranslationContext context = context_at_link_address(elf);
    for (size_t i = 0; i < context.functions.size(); ++i) context.exportedFunctions.push_back(i);
    symbols = N64Kalvo::writeSymbolFile(context);
    binary = elf.image;
    return !symbols.empty();
}

}  // namespace fh_test
