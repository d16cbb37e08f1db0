/* What gcc calls for the corpus's code when it does not inline the work: the
 * 64-bit shift helpers of o32 code at -O0 and the block copy and fill. Linked
 * as an archive, so an image holds them only when its code calls them (and
 * then they are translated with it). */
#include "kit/corpus.h"

typedef unsigned int size_t_corpus;

/* The loops stay loops: recognised as a copy, gcc would call memcpy from memcpy. */
#define CORPUS_LOOP __attribute__((optimize("no-tree-loop-distribute-patterns")))

CORPUS_LOOP void* memcpy(void* to, const void* from, size_t_corpus n) {
    unsigned char* d = (unsigned char*)to;
    const unsigned char* s = (const unsigned char*)from;
    while (n--) *d++ = *s++;
    return to;
}

CORPUS_LOOP void* memset(void* to, int value, size_t_corpus n) {
    unsigned char* d = (unsigned char*)to;
    while (n--) *d++ = (unsigned char)value;
    return to;
}

/* o32: the 64-bit value in two words, high word first. */
typedef union {
    uint64_t all;
    struct {
        uint32_t high, low;
    } half;
} corpus_words;

uint64_t __ashldi3(uint64_t a, int shift) {
    corpus_words v, r;
    v.all = a;
    if (shift == 0) return a;
    if (shift >= 32) {
        r.half.high = v.half.low << (shift - 32);
        r.half.low = 0;
    } else {
        r.half.high = v.half.high << shift | v.half.low >> (32 - shift);
        r.half.low = v.half.low << shift;
    }
    return r.all;
}

uint64_t __lshrdi3(uint64_t a, int shift) {
    corpus_words v, r;
    v.all = a;
    if (shift == 0) return a;
    if (shift >= 32) {
        r.half.low = v.half.high >> (shift - 32);
        r.half.high = 0;
    } else {
        r.half.low = v.half.low >> shift | v.half.high << (32 - shift);
        r.half.high = v.half.high >> shift;
    }
    return r.all;
}

int64_t __ashrdi3(int64_t a, int shift) {
    corpus_words v, r;
    v.all = (uint64_t)a;
    if (shift == 0) return a;
    if (shift >= 32) {
        r.half.low = (uint32_t)((int32_t)v.half.high >> (shift - 32));
        r.half.high = (uint32_t)((int32_t)v.half.high >> 31);
    } else {
        r.half.low = v.half.low >> shift | v.half.high << (32 - shift);
        r.half.high = (uint32_t)((int32_t)v.half.high >> shift);
    }
    return (int64_t)r.all;
}
