// Debugging switches from the environment that act on the running game: cheat
// bits kept set in the game's options record, and timed writes into console
// memory. Input reading runs them on every pad read.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace fh {

struct PokeEntry {
    uint32_t time_ms;  // since the first port-0 read with console memory in place
    uint32_t address;  // as written; only its low 24 bits pick the place
    uint32_t size;     // 2: half-word, 4: word, else a byte
    uint32_t value;
    bool done;
};

// Parses "time:address:size:value" entries (decimal, hex, decimal, hex) separated
// by ";"; parts that do not give all four fields are dropped.
std::vector<PokeEntry> parse_poke_list(const char* text);

class DebugSwitches {
public:
    DebugSwitches(uint32_t cheats, uint32_t cheats_on, std::vector<PokeEntry> pokes);
    // FH_CHEATS, FH_CHEATS_ON (hexadecimal, 0 when unset) and FH_POKE.
    static DebugSwitches from_environment();

    // One pad read of `port` at `now_ms`: re-applies the cheat bits, and on port 0
    // fires the pokes whose time has come. Does nothing while `rdram` is null.
    // Console threads call it one at a time; it is also safe from several.
    void step(uint8_t* rdram, int port, uint32_t now_ms);

    std::vector<PokeEntry> pokes() const;

private:
    mutable std::mutex m_mutex;
    uint32_t m_cheats;
    uint32_t m_cheats_on;
    std::vector<PokeEntry> m_pokes;
    bool m_started = false;
    uint32_t m_start_ms = 0;
};

// The program's switches, read from the environment at the first call, stepped
// with the console memory the entry function recorded and SDL's tick count.
void run_debug_switches(int port);

}  // namespace fh
