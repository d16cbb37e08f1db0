#include <algorithm>

#include "rsp/asp.h"

namespace fh::asp {

namespace {

constexpr uint32_t dma_address_mask = 0x00FFFFF8;

// Whole words, n a multiple of 4; state records and sample loads are short, so
// those go in 16-byte steps rather than through a library call.
void copy_words(uint8_t* to, const uint8_t* from, uint32_t n) {
    if (n > 128) {
        std::memcpy(to, from, n);
        return;
    }
    uint32_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    for (; i < n; i += 4) std::memcpy(to + i, from + i, 4);
}

// Console memory and DMEM share the word layout, so when both sides start on a
// word boundary whole words copy unchanged; the rest goes byte by byte.
template <bool ToDmem>
void transfer(Task& t, uint32_t console, uint32_t dmem_address, uint32_t n) {
    t.dma_return = t.entry;
    const uint32_t physical = console & dma_address_mask;
    uint8_t* ram = t.rdram + physical;  // physical + n stays far inside the RDRAM view
    uint8_t* d = t.dmem.raw();
    const uint32_t at = dmem_address & dmem_mask;
    if (((dmem_address | n) & 3) == 0 && n <= dmem_bytes - at) {  // the usual transfer: whole words, no wrap
        if (ToDmem) copy_words(d + at, ram, n);
        else copy_words(ram, d + at, n);
        return;
    }
    uint32_t done = 0;
    if ((dmem_address & 3) == 0) {
        while (n - done >= 4) {
            const uint32_t at = (dmem_address + done) & dmem_mask;
            const uint32_t run = std::min(n - done, dmem_bytes - at) & ~3u;
            if (ToDmem) copy_words(d + at, ram + done, run);
            else copy_words(ram + done, d + at, run);
            done += run;
        }
    }
    for (; done < n; ++done) {
        uint8_t& dm = d[((dmem_address + done) & dmem_mask) ^ 3];
        uint8_t& rm = ram[done ^ 3];  // physical is a multiple of 8
        if (ToDmem) dm = rm;
        else rm = dm;
    }
}

}  // namespace

void dma_read(Task& t, uint32_t console, uint32_t dmem_address, uint32_t n) {
    transfer<true>(t, console, dmem_address, n);
}

void dma_write(Task& t, uint32_t dmem_address, uint32_t console, uint32_t n) {
    transfer<false>(t, console, dmem_address, n);
}

uint32_t segmented(const Task& t, uint32_t w1) {
    return t.dmem.u32(segment_table + 4 * (w1 >> 24)) + (w1 & 0x00FFFFFF);
}

}  // namespace fh::asp
