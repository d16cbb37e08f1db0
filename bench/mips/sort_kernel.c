/* The sorting kernel (sort_kernel.h). */
#include "sort_kernel.h"

/* Fills an array from a seed, sorts it and folds it into a checksum: sort_pass calls quick_sort,
   which narrows each range to at most 13 words and leaves those to insertion_sort. */
static void insertion_sort(uint32_t* a, int lo, int hi) {
    for (int i = lo + 1; i <= hi; ++i) {
        const uint32_t v = a[i];
        int j = i;
        while (j > lo && a[j - 1] > v) {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = v;
    }
}

static void quick_sort(uint32_t* a, int lo, int hi) {
    while (hi - lo > 12) {
        /* The pivot is a word of the range and both scans stop at equal words, so neither runs
           past the ends. */
        const uint32_t pivot = a[lo + (hi - lo) / 2];
        int i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            if (i <= j) {
                const uint32_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* The smaller side by recursion, the larger by the loop. */
        if (j - lo < hi - i) {
            /* Less than half the range goes to each recursive call, which keeps the stack depth
               logarithmic. */
            quick_sort(a, lo, j);
            lo = i;
        } else {
            quick_sort(a, i, hi);
            hi = j;
        }
    }
    insertion_sort(a, lo, hi);
}

uint32_t sort_pass(uint32_t* words, uint32_t count, uint32_t seed) {
    uint32_t x = seed;
    for (uint32_t i = 0; i < count; ++i) {
        x = x * 1664525u + 1013904223u;
        words[i] = x ^ (x >> 13);
    }
    /* A count of 0 gives hi = -1: nothing is sorted and the sum stays 0. */
    quick_sort(words, 0, (int)count - 1);
    uint32_t sum = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0 && words[i - 1] > words[i]) return 0xBAD;
        sum = sum * 31 + words[i];
    }
    return sum;
}
