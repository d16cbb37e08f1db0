/* The reference program's driver: calls every row of one corpus file's case
 * table and prints "function i result" per row, through raw Linux system calls
 * (no C library: the corpus runs freestanding). Built for o32 and for n64. */
#include "kit/corpus.h"

#include CORPUS_CASES_HEADER
#include "kit/syscalls.h"

/* A row's function is cast back to one of these types before the call, because the argument
   registers, and for the float types the register file, follow from the function's real type. */
typedef uint32_t (*fn_w)(uint32_t, uint32_t, uint32_t, uint32_t);
typedef uint64_t (*fn_l)(uint64_t, uint64_t);
typedef float (*fn_f)(float, float);
typedef double (*fn_d)(double, double);

/* A function with several rows is declared several times, which C allows because the declarations
   are identical. The table needs only its address, so void(void) serves for every signature. */
#define DECLARE(function, signature, a0, a1, a2, a3) void function(void);
CORPUS_CASES(DECLARE)

struct row {
    const char* name;
    int signature;
    void (*function)(void);
    uint64_t args[4];
};

#define ROW(function, signature, a0, a1, a2, a3) {#function, signature, function, {a0, a1, a2, a3}},
static const struct row rows[] = {CORPUS_CASES(ROW)};

/* The line being built; put appends without a bound check. Besides the name a row needs at most 29
   characters: two spaces, ten index digits, sixteen hex digits and the line break. That leaves 99
   for the name. */
static char line[128];
static int used;

static void put(char c) { line[used++] = c; }

static void put_text(const char* s) {
    while (*s) put(*s++);
}

static void put_hex32(uint32_t v) {
    for (int shift = 28; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 15]);
}

static void put_decimal(uint32_t v) {
    /* Ten digits hold the largest value, 4294967295. They are found lowest first and printed
       backwards; the do loop makes 0 print as "0". */
    char digits[10];
    int n = 0;
    do {
        /* No division: the corpus links no compiler runtime. */
        uint32_t q = 0;
        uint32_t r = v;
        /* Counts the tens by subtraction: 27 leaves r = 7 and q = 2, and q becomes the next v. */
        while (r >= 10) {
            r -= 10;
            ++q;
        }
        digits[n++] = (char)('0' + r);
        v = q;
    } while (v != 0);
    while (n > 0) put(digits[--n]);
}

static uint32_t bits_of_float(float f) {
    union {
        float f;
        uint32_t u;
    } u;
    /* The union keeps the bit pattern; a cast would convert the numeric value instead. */
    u.f = f;
    return u.u;
}

static float float_of_bits(uint32_t b) {
    union {
        float f;
        uint32_t u;
    } u;
    u.u = b;
    return u.f;
}

static uint64_t bits_of_double(double d) {
    union {
        double d;
        uint64_t u;
    } u;
    u.d = d;
    return u.u;
}

static double double_of_bits(uint64_t b) {
    union {
        double d;
        uint64_t u;
    } u;
    u.u = b;
    return u.d;
}

void __start(void) {
    for (uint32_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const struct row* r = &rows[i];
        used = 0;
        put_text(r->name);
        put(' ');
        put_decimal(i);
        put(' ');
        if (r->signature == CORPUS_W) {
            put_hex32(((fn_w)r->function)((uint32_t)r->args[0], (uint32_t)r->args[1], (uint32_t)r->args[2],
                                          (uint32_t)r->args[3]));
        } else if (r->signature == CORPUS_L) {
            const uint64_t v = ((fn_l)r->function)(r->args[0], r->args[1]);
            /* High word first, so the two halves read as one 16-digit number. */
            put_hex32((uint32_t)(v >> 32));
            put_hex32((uint32_t)v);
        } else if (r->signature == CORPUS_F) {
            put_hex32(bits_of_float(((fn_f)r->function)(float_of_bits((uint32_t)r->args[0]),
                                                        float_of_bits((uint32_t)r->args[1]))));
        } else {
            const uint64_t v =
                bits_of_double(((fn_d)r->function)(double_of_bits(r->args[0]), double_of_bits(r->args[1])));
            put_hex32((uint32_t)(v >> 32));
            put_hex32((uint32_t)v);
        }
        put('\n');
        /* One write per row, so the lines of finished rows are already out if a later function
           crashes. */
        raw_syscall3(SYS_WRITE, 1, (long)line, used);
    }
    /* Nothing called __start, so it must leave through the exit call and not by returning. */
    exit_program();
}
