/*
 * Encodes test values into RDRAM in the console's byte order and runs game functions on a register
 * context. GameCaller places the arguments, enters the function directly or through the section
 * lookup, then reads the result registers. TestSection fills the table behind that lookup, so it
 * must outlive the calls made by address into it.
 */
#include "support/console_memory.h"

#include <cstring>

#include "kalvo/memory.h"
#include "platform/memory.h"

namespace fh_test {

uint8_t* console_memory() {
    if (!kalvo::build_console_memory()) {
        ADD_FAILURE() << "console memory could not be built";
        return nullptr;
    }
    return kalvo::rdram_base();
}

void clear_console_memory() { vornic::platform::zero_object(console_memory()); }

BeWriter& BeWriter::f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
}

BeWriter& BeWriter::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return u64(bits);
}

BeWriter& BeWriter::text(const char* s, bool terminate) {
    while (*s) u8(static_cast<uint8_t>(*s++));
    if (terminate) u8(0);
    return *this;
}

GameCaller::GameCaller(uint8_t* rdram, uint32_t stack_top) : m_rdram(rdram), m_stack_top(stack_top) {
    kalvo::init_context(&m_ctx);
}

void GameCaller::prepare(std::initializer_list<uint32_t> args) {
    // Room for the home slots and the stack arguments, 8-byte aligned as the
    // console's calling convention keeps the stack.
    uint32_t frame = (16 + 4 * static_cast<uint32_t>(args.size() > 4 ? args.size() - 4 : 0) + 7) & ~7u;
    // Sign-extended, as the console holds 32-bit addresses in 64-bit registers. Five arguments
    // need 20 bytes, rounded up to 24, so the default stack top gives 0x807FFEE8, held as
    // 0xFFFFFFFF807FFEE8.
    m_ctx.r29 = static_cast<gpr>(static_cast<int64_t>(static_cast<int32_t>(m_stack_top - frame)));
    m_ctx.r31 = 0;
    unsigned n = 0;
    for (uint32_t v : args) kalvo::set_arg_u32(m_rdram, &m_ctx, n++, v);
}

CallResult GameCaller::results() const {
    return CallResult{static_cast<uint32_t>(m_ctx.r2), static_cast<uint32_t>(m_ctx.r3), m_ctx.f0.fl, m_ctx.f0.d};
}

// The context is initialised only in the constructor. Float arguments set through context()
// therefore reach the function, and so does whatever an earlier call left in registers that
// prepare() doesn't set.
CallResult GameCaller::call(uint32_t address, std::initializer_list<uint32_t> args) {
    prepare(args);
    kalvo::get_function(address)(m_rdram, &m_ctx);
    return results();
}

CallResult GameCaller::call(kalvo_func function, std::initializer_list<uint32_t> args) {
    prepare(args);
    function(m_rdram, &m_ctx);
    return results();
}

TestSection::TestSection(uint32_t vram, uint32_t size, std::initializer_list<Entry> entries, uint32_t rom_offset) {
    // The list is filled before data() is taken below; growing it later could move the storage the
    // section points at.
    for (const Entry& e : entries) m_functions.push_back({e.function, e.vram - vram, 4});
    m_section = kalvo::CodeSection{rom_offset, vram, size, m_functions.data(), m_functions.size(), nullptr, 0, 0, 0};
    kalvo::register_code_sections({&m_section, 1, 1}, {nullptr, 0});
    kalvo::reset_code_sections();
    kalvo::load_code_sections(rom_offset, vram, size);
}

TestSection::~TestSection() {
    kalvo::register_code_sections({nullptr, 0, 0}, {nullptr, 0});
    kalvo::reset_code_sections();
}

}  // namespace fh_test
