/*
 * Translates between the console's byte order and host memory that keeps each 32-bit word in host
 * order. readConsoleWords widens a range to whole words and fetches them through the checked view.
 * loadConsoleBytes and storeConsoleBytes then run the same three steps in opposite directions:
 * single bytes up to a word boundary, whole swapped words, single bytes for the tail.
 */
#include "framebuffer/console_words.h"

#include <cstring>

#include "common/rdram_view.h"

namespace Vesmer {

namespace {

// Whole words swapped 32 bytes at a time; the compiler turns the inner loop into vector shuffles.
void swapWords(uint8_t* out, const uint8_t* in, uint64_t words) {
    uint64_t w = 0;
    for (; w + 8 <= words; w += 8) {
        // The words pass through a local block by memcpy because either pointer may be unaligned.
        uint32_t block[8];
        std::memcpy(block, in + w * 4, sizeof(block));
        for (uint32_t& word : block) {
            word = __builtin_bswap32(word);
        }
        std::memcpy(out + w * 4, block, sizeof(block));
    }
    for (; w < words; w++) {
        uint32_t word;
        std::memcpy(&word, in + w * 4, 4);
        word = __builtin_bswap32(word);
        std::memcpy(out + w * 4, &word, 4);
    }
}

} // namespace

ConsoleWords readConsoleWords(const RDRAMView& rdram, uint64_t start, uint64_t length, const char* what) {
    const uint64_t first = start & ~uint64_t(3);
    // The first test keeps the subtraction in the second from wrapping. Together they ensure that
    // rounding the end up cannot overflow.
    if (length > UINT64_MAX - 3 || start > UINT64_MAX - 3 - length) {
        rdram.read(start, length, what);  // reports the refusal
        return {};
    }
    // For start 5 and length 6, first is 4 and end is 14 rounded down to 12, so two words are
    // read.
    const uint64_t end = (start + length + 3) & ~uint64_t(3);
    const uint8_t* memory = rdram.read(first, end - first, what);
    if (memory == nullptr) {
        return {};
    }
    return {memory, first, end - first};
}

void loadConsoleBytes(const ConsoleWords& source, uint64_t start, uint8_t* out, uint64_t length) {
    const uint8_t* memory = source.memory;
    // The xor works on offsets into the span, which is right only because the span starts on a
    // word boundary.
    uint64_t relative = start - source.address;
    uint64_t done = 0;
    // Bytes before the first whole word, one by one by the xor-3 rule.
    while (done < length && (relative & 3) != 0) {
        out[done++] = memory[relative ^ 3];
        relative++;
    }
    const uint64_t words = (length - done) / 4;
    swapWords(out + done, memory + relative, words);
    done += words * 4;
    relative += words * 4;
    while (done < length) {
        out[done++] = memory[relative ^ 3];
        relative++;
    }
}

void storeConsoleBytes(uint8_t* memory, uint64_t address, uint64_t start, const uint8_t* in, uint64_t length) {
    uint64_t relative = start - address;
    uint64_t done = 0;
    while (done < length && (relative & 3) != 0) {
        memory[relative ^ 3] = in[done++];
        relative++;
    }
    const uint64_t words = (length - done) / 4;
    swapWords(memory + relative, in + done, words);
    done += words * 4;
    relative += words * 4;
    while (done < length) {
        memory[relative ^ 3] = in[done++];
        relative++;
    }
}

} // namespace Vesmer
