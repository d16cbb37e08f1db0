// Test kit: console memory, big-endian record writing and game-function calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "kalvo/runtime.h"
#include "kalvo/sections.h"

namespace fh_test {

// Builds the process-wide console-memory window on first use and returns its base.
uint8_t* console_memory();
// Zeroes all of RDRAM (and every view of it).
void clear_console_memory();

// The word of the four bytes from `address` in the console's big-endian order, as
// the console's bus or microcode reads them; any alignment.
inline uint32_t console_word(uint8_t* rdram, uint32_t address) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | kalvo::read_u8(rdram, address + i);
    return v;
}

// Writes big-endian records into console memory field by field, in the console's
// own field order; the words land in host order as the game expects them.
class BeWriter {
public:
    BeWriter(uint8_t* rdram, uint32_t address) : m_rdram(rdram), m_address(address) {}
    BeWriter& u8(uint8_t v) {
        kalvo::write_u8(m_rdram, m_address++, v);
        return *this;
    }
    BeWriter& u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    BeWriter& u32(uint32_t v) { return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v)); }
    BeWriter& s16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    BeWriter& s32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    BeWriter& u64(uint64_t v) { return u32(static_cast<uint32_t>(v >> 32)).u32(static_cast<uint32_t>(v)); }
    BeWriter& f32(float v);
    BeWriter& f64(double v);
    BeWriter& bytes(std::initializer_list<uint8_t> list) {
        for (uint8_t b : list) u8(b);
        return *this;
    }
    BeWriter& text(const char* s, bool terminate = true);
    BeWriter& skip(uint32_t n) {
        m_address += n;
        return *this;
    }
    BeWriter& align(uint32_t n) {
        m_address = (m_address + n - 1) & ~(n - 1);
        return *this;
    }
    uint32_t address() const { return m_address; }

private:
    uint8_t* m_rdram;
    uint32_t m_address;
};

// The results a game function leaves in the context.
struct CallResult {
    uint32_t v0;
    uint32_t v1;
    float f0;
    double f0_double;
    uint64_t v0v1() const { return (static_cast<uint64_t>(v0) << 32) | v1; }
};

// Calls game functions the way the game does: word arguments in a0-a3 and on the
// caller's console stack from sp + 16, with a fresh context on a stack near the
// top of the game's 8 MiB.
class GameCaller {
public:
    static constexpr uint32_t default_stack_top = 0x807FFF00;

    explicit GameCaller(uint8_t* rdram, uint32_t stack_top = default_stack_top);

    // The context of the next call; set float arguments (f12, f14) here.
    kalvo_context& context() { return m_ctx; }

    // Calls the function registered at `address` (through the lookup, as an
    // indirect call would) with the given word arguments.
    CallResult call(uint32_t address, std::initializer_list<uint32_t> args = {});
    // Calls a function directly (for functions not in any section).
    CallResult call(kalvo_func function, std::initializer_list<uint32_t> args = {});

private:
    void prepare(std::initializer_list<uint32_t> args);
    CallResult results() const;

    uint8_t* m_rdram;
    uint32_t m_stack_top;
    kalvo_context m_ctx;
};

// A code section of test functions, registered and loaded so get_function finds
// them. Replaces any earlier registration of code sections.
class TestSection {
public:
    struct Entry {
        uint32_t vram;
        kalvo_func function;
    };
    // `vram` is the section's console address; entries must lie inside it.
    TestSection(uint32_t vram, uint32_t size, std::initializer_list<Entry> entries, uint32_t rom_offset = 0x1000);
    // The runtime keeps pointers into this object: registering an empty table on
    // destruction keeps later tests from reaching a dead section.
    ~TestSection();
    TestSection(const TestSection&) = delete;
    TestSection& operator=(const TestSection&) = delete;

private:
    std::vector<kalvo::SectionFunction> m_functions;
    kalvo::CodeSection m_section;
};

// Fixture for tests on console memory: clean RDRAM and a caller for each test.
class ConsoleMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        rdram = console_memory();
        clear_console_memory();
    }

    BeWriter at(uint32_t address) { return BeWriter(rdram, address); }

    uint8_t* rdram = nullptr;
};

}  // namespace fh_test
