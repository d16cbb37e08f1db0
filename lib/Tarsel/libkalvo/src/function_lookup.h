// Open-addressing hash map from a console address to a translated function: the
// one probe behind every indirect call of game code. Linear probing with
// backward-shift removal, so lookups never meet tombstones.
#pragma once

#include <cstdint>
#include <vector>

#include "kalvo/runtime.h"

namespace kalvo {

class FunctionLookup {
public:
    FunctionLookup() { m_slots.resize(1024); }

    kalvo_func find(uint32_t address) const {
        size_t mask = m_slots.size() - 1;
        for (size_t i = hash(address) & mask;; i = (i + 1) & mask) {
            const Slot& s = m_slots[i];
            if (s.function == nullptr) return nullptr;
            if (s.address == address) return s.function;
        }
    }

    void insert(uint32_t address, kalvo_func function) {
        if ((m_count + 1) * 2 > m_slots.size()) grow();
        place(address, function);
    }

    void erase(uint32_t address) {
        size_t mask = m_slots.size() - 1;
        size_t i = hash(address) & mask;
        while (m_slots[i].function && m_slots[i].address != address) i = (i + 1) & mask;
        if (!m_slots[i].function) return;
        // Shift later members of the probe run back into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & mask; m_slots[j].function; j = (j + 1) & mask) {
            size_t home = hash(m_slots[j].address) & mask;
            bool movable = (j > hole) ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = Slot{};
        --m_count;
    }

    void clear() {
        for (Slot& s : m_slots) s = Slot{};
        m_count = 0;
    }

    size_t size() const { return m_count; }

private:
    struct Slot {
        uint32_t address = 0;
        kalvo_func function = nullptr;
    };

    static size_t hash(uint32_t address) {
        // Function addresses are 4-byte aligned and clustered; mix the bits.
        return static_cast<size_t>((static_cast<uint64_t>(address) * 0x9E3779B97F4A7C15ull) >> 32);
    }

    void place(uint32_t address, kalvo_func function) {
        size_t mask = m_slots.size() - 1;
        for (size_t i = hash(address) & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.function == nullptr) {
                s = Slot{address, function};
                ++m_count;
                return;
            }
            if (s.address == address) {
                s.function = function;
                return;
            }
        }
    }

    void grow() {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        m_count = 0;
        for (const Slot& s : old)
            if (s.function) place(s.address, s.function);
    }

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

}  // namespace kalvo
