/* A recursive-descent parser and evaluator of integer expressions: decimal
 * and hexadecimal numbers, unary minus and not, * / % with signed division
 * (through hi and lo), + -, shifts, & ^ |, parentheses and spaces; a
 * character-class switch in the tokenizer. A malformed expression gives
 * 0xE0000000 plus the offset where it went wrong. */
#include "kit/corpus.h"

/* The case table picks these by index, so reordering them changes which result belongs to which
   row. Two are malformed: "2 * (3 + " gives 0xE0000009, the offset of its end, and "12 $ 4" gives
   0xE0000003. */
static const char* const texts[] = {
    "1 + 2 * 3",
    "(7 - 10) * -4 / 3",
    "0x7fffffff + 1",
    "  ((12 % 5) << 4) | 0x0F ^ 3",
    "100 / (2 + 3) - -8 % 3",
    "~0 & 0xFFFF0000 >> 4",
    "-(3 * (4 + (5 - (6 * 7)))) + 0x10",
    "2 * (3 + ",
    "12 $ 4",
    "-2147483647 - 1 / 1",
};

/* The state shared by all the functions below: at is the offset of the next unread character, and
   error stays 0 until something goes wrong. */
struct parser {
    const char* text;
    uint32_t at;
    uint32_t error;
};

enum kind { END, NUMBER, OPERATOR, OPEN, CLOSE, SPACE, BAD };

static enum kind kind_of(char c) {
    switch (c) {
    case 0: return END;
    case ' ':
    case '\t': return SPACE;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return NUMBER;
    case '+': case '-': case '*': case '/': case '%':
    case '<': case '>': case '&': case '^': case '|': case '~': return OPERATOR;
    case '(': return OPEN;
    case ')': return CLOSE;
    default: return BAD;
    }
}

/* Moves past blanks but does not consume the character it returns, so calling it again gives the
   same answer. The terminating 0 is not a blank, which stops the loop at the end of the text. */
static char peek(struct parser* p) {
    while (kind_of(p->text[p->at]) == SPACE) ++p->at;
    return p->text[p->at];
}

static void fail(struct parser* p) {
    /* Only the first error is kept, since later ones merely follow from it as the calls unwind. */
    if (!p->error) p->error = 0xE0000000u + p->at;
}

static int32_t expression(struct parser* p, int level);

static int32_t number(struct parser* p) {
    /* Unsigned, so a number too large for 32 bits wraps without undefined behaviour. */
    uint32_t value = 0;
    const char* s = p->text;
    if (s[p->at] == '0' && (s[p->at + 1] == 'x' || s[p->at + 1] == 'X')) {
        p->at += 2;
        for (;;) {
            const char c = s[p->at];
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = (uint32_t)(c - '0');
            else if (c >= 'a' && c <= 'f') digit = (uint32_t)(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = (uint32_t)(c - 'A' + 10);
            else break;
            value = value << 4 | digit;
            ++p->at;
        }
    } else {
        while (kind_of(s[p->at]) == NUMBER) value = value * 10 + (uint32_t)(s[p->at++] - '0');
    }
    return (int32_t)value;
}

static int32_t primary(struct parser* p) {
    const char c = peek(p);
    switch (kind_of(c)) {
    case NUMBER: return number(p);
    case OPEN: {
        ++p->at;
        const int32_t v = expression(p, 0);
        if (peek(p) != ')') fail(p);
        else ++p->at;
        return v;
    }
    case OPERATOR:
        if (c == '-' || c == '~') {
            ++p->at;
            /* The operand is another primary, so a sign binds tighter than any binary operator and
               signs can be stacked: "-8 % 3" is (-8) % 3 = -2. */
            const int32_t v = primary(p);
            /* Negating as unsigned keeps 0x80000000 defined; it maps to itself. */
            return c == '-' ? (int32_t)(0u - (uint32_t)v) : ~v;
        }
        /* fall through */
    default: fail(p); return 0;
    }
}

/* Binding levels: 0 |, 1 ^, 2 &, 3 shifts, 4 + -, 5 * / %. */
static int level_of(struct parser* p, char* op) {
    const char c = peek(p);
    *op = c;
    switch (c) {
    case '|': return 0;
    case '^': return 1;
    case '&': return 2;
    case '<':
    /* A shift needs the character twice; a single < or > is no operator. */
    case '>': return p->text[p->at + 1] == c ? 3 : -1;
    case '+':
    case '-': return 4;
    case '*':
    case '/':
    case '%': return 5;
    /* No expression level equals -1, so a closing parenthesis, the end or a stray character makes
       every level return and stays unread for primary or evaluate to judge. */
    default: return -1;
    }
}

static int32_t expression(struct parser* p, int level) {
    /* Descends to level 6, a primary, before looking for operators, so higher levels bind tighter:
       "32 | 0x0F ^ 3" is 32 | 12 = 44. */
    int32_t left = level == 6 ? primary(p) : expression(p, level + 1);
    if (level == 6) return left;
    for (;;) {
        char op;
        /* level_of must run first because it sets op. The error test ends the loops after a
           failure. */
        if (level_of(p, &op) != level || p->error) return left;
        p->at += (op == '<' || op == '>') ? 2 : 1;
        /* Parsing the right side one level up makes equal operators group from the left: "-3 * -4
           / 3" is 12 / 3 = 4. */
        const int32_t right = expression(p, level + 1);
        /* Unsigned copies make overflow wrap: 0x7fffffff + 1 gives 0x80000000. */
        const uint32_t l = (uint32_t)left, r = (uint32_t)right;
        switch (op) {
        case '|': left = (int32_t)(l | r); break;
        case '^': left = (int32_t)(l ^ r); break;
        case '&': left = (int32_t)(l & r); break;
        case '<': left = (int32_t)(l << (r & 31)); break;
        /* Shifts the signed value, so gcc copies the sign bit in: 0xFFFF0000 >> 4 is 0xFFFFF000. */
        case '>': left = left >> (r & 31); break;
        case '+': left = (int32_t)(l + r); break;
        case '-': left = (int32_t)(l - r); break;
        case '*': left = (int32_t)(l * r); break;
        /* Division by zero and 0x80000000 / -1 are undefined in C, so both are defined as 0 here. */
        case '/': left = right == 0 || (left == (int32_t)0x80000000 && right == -1) ? 0 : left / right; break;
        /* A remainder by -1 is 0 for every value, so the shortcut changes no result while avoiding
           the overflowing case. */
        default: left = right == 0 || right == -1 ? 0 : left % right; break;
        }
    }
}

uint32_t evaluate(uint32_t which, uint32_t b, uint32_t c, uint32_t d) {
    (void)b;
    (void)c;
    (void)d;
    struct parser p = {texts[which % (sizeof(texts) / sizeof(texts[0]))], 0, 0};
    const int32_t value = expression(&p, 0);
    /* The whole text must be used up; peek skips trailing blanks first. */
    if (!p.error && peek(&p) != 0) fail(&p);
    return p.error ? p.error : (uint32_t)value;
}
