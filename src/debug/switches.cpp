/*
 * Changes console memory as the environment asks, each time a pad is read. run_debug_switches
 * passes every read to one shared DebugSwitches, whose step sets the cheat bits again and, on port
 * 0 only, carries out the timed writes that are due. A write is marked done in m_pokes and so
 * happens once; the mutex covers that list and the start time.
 */
#include "debug/switches.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_state.h"
#include "kalvo/runtime.h"

namespace fh {

namespace {

// The cheat words of the game's options record (game_options): enabled-cheat
// bits at +4, cheats-on bits at +0.
constexpr uint32_t kCheatBitsAddress = 0x800CD224;
constexpr uint32_t kCheatsOnAddress = 0x800CD220;

// Pokes reach only the game's own 8 MiB.
constexpr uint32_t kPokeOffsetMask = 0xFFFFFF;
constexpr uint32_t kPokeLimit = 0x7FFFFF;

// Text without leading hexadecimal digits gives 0, the same as an unset variable; a 0x prefix is
// accepted.
uint32_t hex_variable(const char* name) {
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<uint32_t>(std::strtoul(text, nullptr, 16)) : 0;
}

void or_word(uint8_t* rdram, uint32_t address, uint32_t bits) {
    kalvo::write_u32(rdram, address, kalvo::read_u32(rdram, address) | bits);
}

}  // namespace

std::vector<PokeEntry> parse_poke_list(const char* text) {
    std::vector<PokeEntry> entries;
    if (text == nullptr) return entries;
    std::string list(text);
    size_t start = 0;
    // An empty list or a trailing ";" yields one empty last part, which the four-field test drops.
    // start then passes the size and ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string part = list.substr(start, end - start);
        PokeEntry e{};
        if (std::sscanf(part.c_str(), "%u:%x:%u:%x", &e.time_ms, &e.address, &e.size, &e.value) == 4) {
            entries.push_back(e);
        }
        start = end + 1;
    }
    return entries;
}

DebugSwitches::DebugSwitches(uint32_t cheats, uint32_t cheats_on, std::vector<PokeEntry> pokes)
    : m_cheats(cheats), m_cheats_on(cheats_on), m_pokes(std::move(pokes)) {}

DebugSwitches DebugSwitches::from_environment() {
    return DebugSwitches(hex_variable("FH_CHEATS"), hex_variable("FH_CHEATS_ON"),
                         parse_poke_list(std::getenv("FH_POKE")));
}

std::vector<PokeEntry> DebugSwitches::pokes() const {
    std::lock_guard lock(m_mutex);
    return m_pokes;
}

void DebugSwitches::step(uint8_t* rdram, int port, uint32_t now_ms) {
    if (rdram == nullptr) return;
    std::lock_guard lock(m_mutex);
    // Re-applied on every read, so the game cannot clear them.
    if (m_cheats != 0) or_word(rdram, kCheatBitsAddress, m_cheats);
    if (m_cheats_on != 0) or_word(rdram, kCheatsOnAddress, m_cheats_on);

    if (port != 0 || m_pokes.empty()) return;
    if (!m_started) {
        m_started = true;
        m_start_ms = now_ms;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t elapsed = now_ms - m_start_ms;
    for (PokeEntry& e : m_pokes) {
        // Drops the top byte, so 80012345 and A0012345 name the same place. 80800000 gives offset
        // 0x800000, one past the limit, and is passed over.
        const uint32_t offset = e.address & kPokeOffsetMask;
        if (e.done || e.time_ms > elapsed || offset > kPokeLimit) continue;
        e.done = true;
        const uint32_t address = 0x80000000u + offset;
        if (e.size == 2) {
            kalvo::write_u16(rdram, address, static_cast<uint16_t>(e.value));
        } else if (e.size == 4) {
            kalvo::write_u32(rdram, address, e.value);
        } else {
            kalvo::write_u8(rdram, address, static_cast<uint8_t>(e.value));
        }
        std::fprintf(stderr, "[fh] poke at %u ms: %08X = %X (size %u)\n", elapsed, e.address, e.value, e.size);
    }
}

void run_debug_switches(int port) {
    // Built once, even if several threads make the first call together; later changes to the
    // environment have no effect.
    static DebugSwitches switches = DebugSwitches::from_environment();
    switches.step(console_memory_base.load(), port, SDL_GetTicks());
}

}  // namespace fh
