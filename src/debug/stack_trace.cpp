/*
 * Turns code addresses into function names with offsets, and builds output lines in a fixed
 * buffer. prepare_stack_traces fills g_program once, with the executable's address range and its
 * mapped symbol table; describe_frame reads that state without a lock, so preparation has to
 * finish before the first lookup. An address inside the program is searched in that table first,
 * and dladdr answers for shared libraries and for program addresses the table cannot name.
 */
#include "debug/stack_trace.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace fh {

// ---- LineWriter ---------------------------------------------------------------

LineWriter& LineWriter::text(const char* s) {
    // A null becomes visible text, so an absent name can be passed straight in. Text that no
    // longer fits the buffer is dropped, and no terminator is stored because write goes by
    // m_length.
    if (s == nullptr) s = "(null)";
    while (*s != '\0' && m_length < sizeof(m_buffer)) m_buffer[m_length++] = *s++;
    return *this;
}

namespace {

// Collects digits from the lowest upward, pads with zeros, then reverses them. For 0x2F in base 16
// with min_digits 4, reversed holds F, 2, 0, 0 and the text is 002F. The do loop runs at least
// once, so 0 still gives a digit.
void append_digits(LineWriter& w, uint64_t value, unsigned base, int min_digits, const char* digits) {
    char reversed[24];
    int n = 0;
    do {
        reversed[n++] = digits[value % base];
        value /= base;
    } while (value != 0 && n < 24);
    while (n < min_digits && n < 24) reversed[n++] = '0';
    char out[25];
    for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    out[n] = '\0';
    w.text(out);
}

}  // namespace

LineWriter& LineWriter::hex(uint64_t value, int min_digits) {
    append_digits(*this, value, 16, min_digits, "0123456789ABCDEF");
    return *this;
}

LineWriter& LineWriter::pointer(const void* p) {
    text("0x");
    append_digits(*this, reinterpret_cast<uintptr_t>(p), 16, 1, "0123456789abcdef");
    return *this;
}

LineWriter& LineWriter::number(uint64_t value, int min_digits) {
    append_digits(*this, value, 10, min_digits, "0123456789");
    return *this;
}

void LineWriter::write() {
    const char* p = m_buffer;
    size_t left = m_length;
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, left);
        // A signal that arrives before anything was written only means trying again; any other
        // failure gives the line up, and the buffer is emptied all the same.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<size_t>(n);
    }
    m_length = 0;
}

// ---- symbols ------------------------------------------------------------------

namespace {

// The program's full symbol table (static functions included, which the dynamic
// table that dladdr reads lacks), mapped once from its own file.
struct ProgramSymbols {
    const Elf64_Sym* symbols = nullptr;
    size_t count = 0;
    const char* strings = nullptr;
    size_t strings_size = 0;
    uintptr_t bias = 0;   // load address minus link address
    uintptr_t start = 0;  // lowest and highest mapped address of the program
    uintptr_t end = 0;
    char path[512] = {};
};

ProgramSymbols g_program;
std::once_flag g_prepared;
char* g_name_buffer = nullptr;  // heap block that the demangler may grow
size_t g_name_size = 0;
std::mutex g_name_mutex;

int find_program_segments(dl_phdr_info* info, size_t, void*) {
    // The first object listed is the program itself.
    g_program.bias = info->dlpi_addr;
    // These starting values let the first loadable segment set both ends. Without one, low stays
    // above high and the program's range stays empty.
    uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        low = std::min<uintptr_t>(low, info->dlpi_addr + ph.p_vaddr);
        high = std::max<uintptr_t>(high, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (low < high) {
        g_program.start = low;
        g_program.end = high;
    }
    // A nonzero result ends the walk, so the libraries listed later cannot overwrite the program's
    // values.
    return 1;
}

void map_program_symbols() {
    // readlink adds no terminator, so one byte is held back for it.
    const ssize_t length = ::readlink("/proc/self/exe", g_program.path, sizeof(g_program.path) - 1);
    if (length > 0) g_program.path[length] = '\0';

    const int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    void* map = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(Elf64_Ehdr)) {
        map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    }
    ::close(fd);
    // A mapping outlives its closed descriptor. If there is none, count stays 0 and names come
    // from dladdr alone.
    if (map == MAP_FAILED) return;

    const auto* base = static_cast<const uint8_t*>(map);
    const size_t size = static_cast<size_t>(st.st_size);
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    // The offset is tested first so the subtraction cannot wrap, and dividing the remaining bytes
    // avoids a product that might overflow.
    const bool sections_fit = eh->e_shentsize == sizeof(Elf64_Shdr) && eh->e_shoff < size &&
                              eh->e_shnum <= (size - eh->e_shoff) / sizeof(Elf64_Shdr);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64 || !sections_fit) {
        ::munmap(map, size);
        return;
    }
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (unsigned i = 0; i < eh->e_shnum; ++i) {
        const Elf64_Shdr& symtab = sections[i];
        // For a symbol table, sh_link is the index of the section holding its names.
        if (symtab.sh_type != SHT_SYMTAB || symtab.sh_link >= eh->e_shnum) continue;
        const Elf64_Shdr& strtab = sections[symtab.sh_link];
        if (symtab.sh_offset > size || symtab.sh_size > size - symtab.sh_offset || strtab.sh_offset > size ||
            strtab.sh_size > size - strtab.sh_offset || strtab.sh_size == 0) {
            break;
        }
        g_program.symbols = reinterpret_cast<const Elf64_Sym*>(base + symtab.sh_offset);
        g_program.count = symtab.sh_size / sizeof(Elf64_Sym);
        g_program.strings = reinterpret_cast<const char*>(base + strtab.sh_offset);
        g_program.strings_size = strtab.sh_size;
        return;  // the mapping stays for the life of the process
    }
    ::munmap(map, size);
}

const char* program_symbol(uintptr_t address, uint64_t& displacement) {
    // With a bias of 0x555555554000, address 0x555555555139 becomes 0x1139, the form in which the
    // table stores its values.
    const uintptr_t link_address = address - g_program.bias;
    for (size_t i = 0; i < g_program.count; ++i) {
        const Elf64_Sym& sym = g_program.symbols[i];
        const unsigned type = ELF64_ST_TYPE(sym.st_info);
        if ((type != STT_FUNC && type != STT_NOTYPE) || sym.st_size == 0 || sym.st_shndx == SHN_UNDEF) continue;
        // The first test keeps the subtraction from wrapping. A symbol at 0x1120 of size 0x40
        // holds 0x1139 at displacement 0x19; its end, 0x1160, is outside.
        if (link_address < sym.st_value || link_address - sym.st_value >= sym.st_size) continue;
        if (sym.st_name >= g_program.strings_size) return nullptr;
        displacement = link_address - sym.st_value;
        return g_program.strings + sym.st_name;
    }
    return nullptr;
}

const char* demangled(const char* name) {
    if (name == nullptr || std::strncmp(name, "_Z", 2) != 0) return name;
    std::lock_guard lock(g_name_mutex);
    int status = -1;
    // The demangler may reallocate the buffer, so its result has to replace g_name_buffer before
    // the next call. That call also overwrites the text returned here.
    char* result = abi::__cxa_demangle(name, g_name_buffer, &g_name_size, &status);
    if (status != 0 || result == nullptr) return name;
    g_name_buffer = result;
    return result;
}

}  // namespace

void prepare_stack_traces() {
    std::call_once(g_prepared, [] {
        dl_iterate_phdr(find_program_segments, nullptr);
        map_program_symbols();
        // The first unwind loads the unwinder library; do that here, not in a handler.
        void* frames[4];
        backtrace(frames, 4);
    });
}

// Null until prepare_stack_traces has found the program's segments.
const void* program_base() { return reinterpret_cast<const void*>(g_program.start); }

bool describe_frame(uintptr_t address, bool return_address, bool demangle, FrameSymbol& out) {
    out = FrameSymbol{};
    // A return address may already belong to the next function when the call was
    // the last instruction of its caller.
    const uintptr_t lookup = return_address && address > 0 ? address - 1 : address;
    if (lookup >= g_program.start && lookup < g_program.end) {
        // Set before the name is known, so an address in the program still reports its module when
        // no symbol matches.
        out.module = g_program.path;
        out.module_offset = address - g_program.start;
        uint64_t displacement = 0;
        if (const char* name = program_symbol(lookup, displacement)) {
            out.name = demangle ? demangled(name) : name;
            // Adds back the byte taken off for the lookup: return address 0x1140 is searched as
            // 0x113F, and a symbol at 0x1120 gives 0x1F + 1 = 0x20.
            out.displacement = displacement + (address - lookup);
        }
        if (out.name != nullptr) return true;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(lookup), &info) == 0) return out.module != nullptr;
    out.module = info.dli_fname;
    out.module_offset = address - reinterpret_cast<uintptr_t>(info.dli_fbase);
    // dladdr can find a module without a symbol; the result is then true with a null name, so
    // callers test the name too.
    if (info.dli_sname != nullptr) {
        out.name = demangle ? demangled(info.dli_sname) : info.dli_sname;
        out.displacement = address - reinterpret_cast<uintptr_t>(info.dli_saddr);
    }
    return true;
}

int capture_frames(void** frames, int capacity) { return backtrace(frames, capacity); }

}  // namespace fh
