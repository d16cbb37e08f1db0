// Open-addressing hash map from a console address to a translated function: the
// one probe behind every indirect call of game code. Linear probing with
// backward-shift removal, so lookups never meet tombstones.
//
// Keys and functions lie in two arrays: the keys of a whole table stay in the
// nearest cache, and a lookup compares the first four keys of its probe run at
// once, so nearly every lookup is one compare with no branch on the run's length
// and one read of a function.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kalvo/runtime.h"

namespace kalvo {

class FunctionLookup {
public:
    FunctionLookup() { reset_slots(1024); }

    kalvo_func find(uint32_t address) const {
        const size_t home = hash(address) & m_mask;
#if defined(__SSE2__)
        // The window may reach the padding past the last slot, whose functions are
        // null; a key equal to an empty slot's stale key also reads null. Both
        // take the full probe below.
        const __m128i keys = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_keys.data() + home));
        const __m128i equal = _mm_cmpeq_epi32(keys, _mm_set1_epi32(static_cast<int>(address)));
        const unsigned hits = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(equal)));
        if (hits != 0) {
            if (kalvo_func f = m_functions[home + static_cast<size_t>(std::countr_zero(hits))]) return f;
        }
#endif
        return probe(home, address);
    }

    void insert(uint32_t address, kalvo_func function) {
        if ((m_count + 1) * 2 > slot_count()) grow();
        place(address, function);
    }

    void erase(uint32_t address) {
        size_t i = hash(address) & m_mask;
        while (m_functions[i] && m_keys[i] != address) i = (i + 1) & m_mask;
        if (!m_functions[i]) return;
        // Shift later members of the probe run back into the hole.
        size_t hole = i;
        for (size_t j = (hole + 1) & m_mask; m_functions[j]; j = (j + 1) & m_mask) {
            size_t home = hash(m_keys[j]) & m_mask;
            bool movable = (j > hole) ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                m_keys[hole] = m_keys[j];
                m_functions[hole] = m_functions[j];
                hole = j;
            }
        }
        m_keys[hole] = 0;
        m_functions[hole] = nullptr;
        --m_count;
    }

    void clear() { reset_slots(slot_count()); }

    size_t size() const { return m_count; }

private:
    // Slots past the last one that the four-key compare may read; never filled.
    static constexpr size_t padding = 3;

    static size_t hash(uint32_t address) {
        // Function addresses are 4-byte aligned and clustered; mix the bits.
        return static_cast<size_t>((static_cast<uint64_t>(address) * 0x9E3779B97F4A7C15ull) >> 32);
    }

    size_t slot_count() const { return m_mask + 1; }

    // The whole probe run from its home slot; kept out of line so the lookup's
    // common path stays short.
    [[gnu::noinline]] kalvo_func probe(size_t home, uint32_t address) const {
        for (size_t i = home;; i = (i + 1) & m_mask) {
            if (m_functions[i] == nullptr) return nullptr;
            if (m_keys[i] == address) return m_functions[i];
        }
    }

    void reset_slots(size_t slots) {
        m_keys.assign(slots + padding, 0);
        m_functions.assign(slots + padding, nullptr);
        m_mask = slots - 1;
        m_count = 0;
    }

    void place(uint32_t address, kalvo_func function) {
        for (size_t i = hash(address) & m_mask;; i = (i + 1) & m_mask) {
            if (m_functions[i] == nullptr) {
                m_keys[i] = address;
                m_functions[i] = function;
                ++m_count;
                return;
            }
            if (m_keys[i] == address) {
                m_functions[i] = function;
                return;
            }
        }
    }

    void grow() {
        std::vector<uint32_t> keys;
        std::vector<kalvo_func> functions;
        keys.swap(m_keys);
        functions.swap(m_functions);
        reset_slots(2 * (functions.size() - padding));
        for (size_t i = 0; i < functions.size(); ++i)
            if (functions[i]) place(keys[i], functions[i]);
    }

    std::vector<uint32_t> m_keys;
    std::vector<kalvo_func> m_functions;
    size_t m_mask = 0;
    size_t m_count = 0;
};

}  // namespace kalvo
