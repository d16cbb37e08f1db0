/* Sorting: an insertion sort of signed words, a recursive quicksort of
 * unsigned words, a shell sort of records by a half-word key (stable order
 * checked through a second field), and a generic sort that compares through a
 * function pointer. Each fills its array from a seed, sorts it, checks the
 * order and folds the result into one word (0xBAD when the order is wrong). */
#include "kit/corpus.h"

/* Each entry point seeds a static array by advancing its own copy of the seed, sorts it in place
   and folds the elements into a word that depends on their order. Signed words and records are
   each shared by two entry points, but a call rewrites whatever it reads, so results do not depend
   on earlier calls. pointer_sort makes no order check of its own: a wrong order shows only in its
   fold. */
#define COUNT 48

static uint32_t next_random(uint32_t* state) {
    *state = *state * 1103515245u + 12345u;
    /* The shift mixes high bits into the low ones, which repeat quickly in a power-of-two
       generator and are what small masks and moduli keep. State 1 becomes 0x41C67EA6 and returns
       0x41C6FD2A. */
    return *state ^ *state >> 15;
}

static int32_t signed_words[COUNT];
static uint32_t unsigned_words[COUNT];

struct record {
    uint16_t key;
    uint8_t order;
    int8_t weight;
};
static struct record records[COUNT];

uint32_t insertion_sort(uint32_t seed, uint32_t count, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    /* Limits n to 0..48, so 48 stays whole and 49 becomes 0; an empty array returns 0. */
    const uint32_t n = count % (COUNT + 1);
    for (uint32_t i = 0; i < n; ++i) signed_words[i] = (int32_t)next_random(&seed);
    for (uint32_t i = 1; i < n; ++i) {
        const int32_t v = signed_words[i];
        uint32_t j = i;
        /* j > 0 must be tested first, or j - 1 would wrap. */
        while (j > 0 && signed_words[j - 1] > v) {
            signed_words[j] = signed_words[j - 1];
            --j;
        }
        signed_words[j] = v;
    }
    uint32_t fold = n;
    for (uint32_t i = 0; i < n; ++i) {
        if (i > 0 && signed_words[i - 1] > signed_words[i]) return 0xBAD;
        fold = fold * 33 + (uint32_t)signed_words[i];
    }
    return fold;
}

/* Bounds are inclusive and signed, because j can end at -1. After partitioning, lo..j holds values
   up to the pivot and i..hi values from it upwards. */
static void quicksort(uint32_t* a, int32_t lo, int32_t hi) {
    while (lo < hi) {
        /* Copied by value, since the swaps may move the pivot element. */
        const uint32_t pivot = a[(lo + hi) / 2];
        int32_t i = lo, j = hi;
        while (i <= j) {
            while (a[i] < pivot) ++i;
            while (a[j] > pivot) --j;
            /* Equal elements are swapped too, so both indexes advance and the loop ends even when
               all values match. */
            if (i <= j) {
                const uint32_t t = a[i];
                a[i++] = a[j];
                a[j--] = t;
            }
        }
        /* Recurse into the smaller side, loop on the larger. */
        if (j - lo < hi - i) {
            /* The recursive call gets at most half the range, which keeps the stack depth
               logarithmic. */
            quicksort(a, lo, j);
            lo = i;
        } else {
            quicksort(a, i, hi);
            hi = j;
        }
    }
}

uint32_t quick_sort(uint32_t seed, uint32_t modulus, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    for (int i = 0; i < COUNT; ++i) {
        const uint32_t r = next_random(&seed);
        /* Modulus 0 keeps the whole word; 3 leaves only 0, 1 and 2. */
        unsigned_words[i] = modulus ? r % modulus : r;
    }
    quicksort(unsigned_words, 0, COUNT - 1);
    uint32_t fold = 0;
    for (int i = 0; i < COUNT; ++i) {
        if (i > 0 && unsigned_words[i - 1] > unsigned_words[i]) return 0xBAD;
        fold = (fold << 5 | fold >> 27) ^ unsigned_words[i];
    }
    return fold;
}

uint32_t shell_sort(uint32_t seed, uint32_t key_mask, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    for (int i = 0; i < COUNT; ++i) {
        records[i].key = (uint16_t)(next_random(&seed) & key_mask);
        records[i].order = (uint8_t)i;
        records[i].weight = (int8_t)next_random(&seed);
    }
    /* The last gap must be 1: that pass is a plain insertion sort and guarantees the final order. */
    static const int gaps[] = {23, 10, 4, 1};
    for (int g = 0; g < 4; ++g) {
        const int gap = gaps[g];
        for (int i = gap; i < COUNT; ++i) {
            const struct record r = records[i];
            int j = i;
            while (j >= gap && records[j - gap].key > r.key) {
                records[j] = records[j - gap];
                j -= gap;
            }
            records[j] = r;
        }
    }
    uint32_t fold = 0;
    for (int i = 0; i < COUNT; ++i) {
        if (i > 0 && records[i - 1].key > records[i].key) return 0xBAD;
        /* A negative weight is sign-extended, so -1 subtracts 1 from the fold. */
        fold = fold * 31 + records[i].key + (uint32_t)(records[i].order << 16) + (uint32_t)(int32_t)records[i].weight;
    }
    return fold;
}

typedef int (*comparison)(const void*, const void*);

/* Insertion sort by swapping neighbours byte by byte, so it works for any element size. Equal
   elements never swap and keep their order. */
__attribute__((noinline)) static void generic_sort(void* base, uint32_t count, uint32_t size, comparison compare) {
    uint8_t* bytes = (uint8_t*)base;
    for (uint32_t i = 1; i < count; ++i) {
        for (uint32_t j = i; j > 0 && compare(bytes + (j - 1) * size, bytes + j * size) > 0; --j) {
            for (uint32_t k = 0; k < size; ++k) {
                const uint8_t t = bytes[(j - 1) * size + k];
                bytes[(j - 1) * size + k] = bytes[j * size + k];
                bytes[j * size + k] = t;
            }
        }
    }
}

static int by_weight_then_key(const void* a, const void* b) {
    const struct record* x = (const struct record*)a;
    const struct record* y = (const struct record*)b;
    if (x->weight != y->weight) return x->weight < y->weight ? -1 : 1;
    /* Both keys widen to int, so the difference cannot overflow. */
    return (int)x->key - (int)y->key;
}

static int descending_signed(const void* a, const void* b) {
    const int32_t x = *(const int32_t*)a, y = *(const int32_t*)b;
    /* Gives 1 when x < y, putting larger values first; subtracting could overflow. */
    return (x < y) - (x > y);
}

uint32_t pointer_sort(uint32_t seed, uint32_t which, uint32_t c, uint32_t d) {
    (void)c;
    (void)d;
    uint32_t fold = 0;
    if (which & 1) {
        for (int i = 0; i < COUNT; ++i) signed_words[i] = (int32_t)next_random(&seed) >> (i & 7);
        generic_sort(signed_words, COUNT, sizeof(int32_t), descending_signed);
        for (int i = 0; i < COUNT; ++i) fold = fold * 3 + (uint32_t)signed_words[i];
    } else {
        for (int i = 0; i < COUNT; ++i) {
            records[i].key = (uint16_t)next_random(&seed);
            records[i].order = (uint8_t)i;
            /* The mask leaves eight weights, -128..-125 and 0..3, so 48 records must tie and reach
               the key comparison. */
            records[i].weight = (int8_t)(next_random(&seed) & 0x83);
        }
        generic_sort(records, COUNT, sizeof(struct record), by_weight_then_key);
        for (int i = 0; i < COUNT; ++i) fold = fold * 7 + records[i].key + records[i].order;
    }
    return fold;
}
