// The console C library's sprintf and the formatting engine behind it. The
// engine walks a format string and hands every piece of output (literal runs,
// padding, prefixes, digits) to an output routine given by console address;
// one conversion field at a time is described by a record in the engine's
// stack frame. Variable arguments are read from the caller's argument area:
// words from 4-byte slots, long long and double from 8-byte-aligned slots.
#include <algorithm>
#include <cstdint>

#include "sdk/sdk.h"

namespace game {

using namespace kalvo;

namespace {

// Field record (printf_field), offsets from its start.
constexpr uint32_t field_value = 0x00;         // 8 bytes: the argument, high word first
constexpr uint32_t field_text = 0x08;          // address of the main text and its tail run
constexpr uint32_t field_prefix_length = 0x0C;
constexpr uint32_t field_lead_zeros = 0x10;
constexpr uint32_t field_text_length = 0x14;
constexpr uint32_t field_middle_zeros = 0x18;
constexpr uint32_t field_tail_length = 0x1C;
constexpr uint32_t field_tail_zeros = 0x20;
constexpr uint32_t field_precision = 0x24;     // -1 when absent
constexpr uint32_t field_width = 0x28;
constexpr uint32_t field_count = 0x2C;         // characters output so far by this engine call
constexpr uint32_t field_flags = 0x30;
constexpr uint32_t field_modifier = 0x34;      // 1 byte: 0, 'h', 'l' or 'L'

// The widest field written digits can ask for (998, then one more digit). A '*'
// width or precision beyond it, in either sign, is clamped to it: on the console
// such a field overflows the engine's 32-bit arithmetic (the most negative width
// stays negative after its sign is taken) and pads gigabytes past the buffer.
// Here the field stays defined and bounded; the game's own formats never come near.
constexpr int32_t max_field_size = 9989;

constexpr uint32_t flag_space = 1, flag_plus = 2, flag_left = 4, flag_alternate = 8, flag_zero = 16;

// The game's data used by the engine.
constexpr uint32_t flag_characters = 0x800AAEF8;
constexpr uint32_t flag_bits = 0x800AAF00;
constexpr uint32_t modifier_characters = 0x800AAF18;
constexpr uint32_t padding_spaces = 0x800B4328;
constexpr uint32_t padding_zeros = 0x800B434C;
constexpr uint32_t lower_digits = 0x800B4370;
constexpr uint32_t upper_digits = 0x800B4384;
constexpr uint32_t padding_piece = 32;

// The engine's stack frame: the field record, the 32-byte prefix buffer and the
// argument pointer, whose address the field conversion receives.
constexpr uint32_t engine_frame_size = 0x80;
constexpr uint32_t engine_record = 0x18;
constexpr uint32_t engine_prefix = 0x50;
constexpr uint32_t engine_arg_pointer = 0x70;

// printf_format_int's frame: 24 digit characters built backward.
constexpr uint32_t digits_frame_size = 0x40;
constexpr uint32_t digits_buffer = 0x18;
constexpr uint32_t digits_capacity = 24;

void write_s32(uint8_t* rdram, uint32_t address, int32_t v) {
    kalvo::write_u32(rdram, address, static_cast<uint32_t>(v));
}

uint32_t call_strchr(uint8_t* rdram, kalvo_context* ctx, uint32_t s, uint8_t c) {
    set_arg_u32(rdram, ctx, 0, s);
    set_arg_u32(rdram, ctx, 1, c);
    strchr(rdram, ctx);
    return static_cast<uint32_t>(ctx->r2);
}

uint64_t call_64(uint8_t* rdram, kalvo_context* ctx, kalvo_func function, uint64_t a, uint64_t b) {
    set_arg_u32(rdram, ctx, 0, static_cast<uint32_t>(a >> 32));
    set_arg_u32(rdram, ctx, 1, static_cast<uint32_t>(a));
    set_arg_u32(rdram, ctx, 2, static_cast<uint32_t>(b >> 32));
    set_arg_u32(rdram, ctx, 3, static_cast<uint32_t>(b));
    function(rdram, ctx);
    return result_u64(ctx);
}

// Hands `length` characters at `source` to the output routine and adds them to
// the record's count (wrapping as the console's 32-bit count does). Returns false
// (and leaves the count) when the routine fails.
bool put(uint8_t* rdram, kalvo_context* ctx, uint32_t output, uint32_t* argument, uint32_t record, uint32_t source,
         int32_t length) {
    set_arg_u32(rdram, ctx, 0, *argument);
    set_arg_u32(rdram, ctx, 1, source);
    set_arg_u32(rdram, ctx, 2, static_cast<uint32_t>(length));
    LOOKUP_FUNC(output)(rdram, ctx);
    *argument = static_cast<uint32_t>(ctx->r2);
    if (*argument == 0) return false;
    write_u32(rdram, record + field_count, read_u32(rdram, record + field_count) + static_cast<uint32_t>(length));
    return true;
}

// Spaces or zeros from a padding source, at most 32 per call of the routine.
bool pad(uint8_t* rdram, kalvo_context* ctx, uint32_t output, uint32_t* argument, uint32_t record, uint32_t source,
         int32_t length) {
    while (length > 0) {
        int32_t piece = length < static_cast<int32_t>(padding_piece) ? length : static_cast<int32_t>(padding_piece);
        if (!put(rdram, ctx, output, argument, record, source, piece)) return false;
        length -= piece;
    }
    return true;
}

// Reads the next word argument and advances the argument pointer.
uint32_t next_word(uint8_t* rdram, uint32_t arg_pointer_address) {
    uint32_t ap = read_u32(rdram, arg_pointer_address);
    write_u32(rdram, arg_pointer_address, ap + 4);
    return read_u32(rdram, ap);
}

// Reads the next 64-bit argument from its 8-byte-aligned slot.
uint64_t next_double_word(uint8_t* rdram, uint32_t arg_pointer_address) {
    uint32_t ap = (read_u32(rdram, arg_pointer_address) + 7) & ~7u;
    write_u32(rdram, arg_pointer_address, ap + 8);
    return read_u64(rdram, ap);
}

// Accumulates decimal digits at `*p`; digits after the value reaches 999 are skipped.
int32_t read_number(uint8_t* rdram, uint32_t* p) {
    int32_t value = 0;
    for (uint8_t c = read_u8(rdram, *p); c >= '0' && c <= '9'; c = read_u8(rdram, ++*p))
        if (value < 999) value = value * 10 + (c - '0');
    return value;
}

}  // namespace

// sprintf 0x002A0528  a0=buffer a1=format a2,a3,stack=arguments -> v0=characters written
// Spills a1-a3 into the caller's home slots so every argument after the format
// sits in console memory in order, then terminates the text.
void sprintf(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t buffer = static_cast<uint32_t>(ctx->r4);
    uint32_t format = static_cast<uint32_t>(ctx->r5);
    uint32_t caller_sp = static_cast<uint32_t>(ctx->r29);
    write_u32(rdram, caller_sp + 4, format);
    write_u32(rdram, caller_sp + 8, static_cast<uint32_t>(ctx->r6));
    write_u32(rdram, caller_sp + 12, static_cast<uint32_t>(ctx->r7));
    open_frame(ctx, 0x20);
    set_arg_u32(rdram, ctx, 0, 0x002A0580);  // sprintf_out
    set_arg_u32(rdram, ctx, 1, buffer);
    set_arg_u32(rdram, ctx, 2, format);
    set_arg_u32(rdram, ctx, 3, caller_sp + 8);
    printf_engine(rdram, ctx);
    int32_t n = static_cast<int32_t>(ctx->r2);
    if (n >= 0) write_u8(rdram, buffer + static_cast<uint32_t>(n), 0);
    close_frame(ctx, 0x20);
    set_result_s32(ctx, n);
}

// sprintf_out 0x002A0580  a0=destination a1=source a2=count -> v0=destination + count
void sprintf_out(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t dst = static_cast<uint32_t>(ctx->r4);
    uint32_t count = static_cast<uint32_t>(ctx->r6);
    memcpy(rdram, ctx);
    set_result_u32(ctx, dst + count);
}

// printf_engine 0x002A0630  a0=output routine a1=its first argument a2=format a3=argument pointer
// -> v0=characters output. The routine takes (argument, characters, count) and
// returns its next argument, 0 for failure, which ends the engine at once.
void printf_engine(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t output = static_cast<uint32_t>(ctx->r4);
    uint32_t argument = static_cast<uint32_t>(ctx->r5);
    uint32_t p = static_cast<uint32_t>(ctx->r6);
    uint32_t arg_pointer = static_cast<uint32_t>(ctx->r7);
    uint32_t sp = open_frame(ctx, engine_frame_size);
    uint32_t record = sp + engine_record;
    uint32_t prefix = sp + engine_prefix;
    uint32_t ap_slot = sp + engine_arg_pointer;
    write_u32(rdram, ap_slot, arg_pointer);
    write_s32(rdram, record + field_count, 0);

    for (;;) {
        uint32_t run = p;
        uint8_t c = read_u8(rdram, p);
        while (c != '%' && c != 0) c = read_u8(rdram, ++p);
        if (p != run && !put(rdram, ctx, output, &argument, record, run, static_cast<int32_t>(p - run))) break;
        if (c == 0) break;
        c = read_u8(rdram, ++p);

        // A format that ends inside a conversion stops at its terminator: the
        // flag and modifier searches would otherwise match the zero byte.
        uint32_t flags = 0;
        uint32_t found;
        while (c != 0 && (found = call_strchr(rdram, ctx, flag_characters, c)) != 0) {
            flags |= read_u32(rdram, flag_bits + 4 * (found - flag_characters));
            c = read_u8(rdram, ++p);
        }

        int32_t width;
        if (c == '*') {
            int64_t star = static_cast<int32_t>(next_word(rdram, ap_slot));
            if (star < 0) {
                star = -star;
                flags |= flag_left;
            }
            width = static_cast<int32_t>(std::min<int64_t>(star, max_field_size));
            c = read_u8(rdram, ++p);
        } else {
            width = read_number(rdram, &p);
            c = read_u8(rdram, p);
        }

        int32_t precision = -1;
        if (c == '.') {
            c = read_u8(rdram, ++p);
            if (c == '*') {
                // A negative precision stays as it is: it acts as an absent one.
                precision = std::min(static_cast<int32_t>(next_word(rdram, ap_slot)), max_field_size);
                c = read_u8(rdram, ++p);
            } else {
                precision = read_number(rdram, &p);
                c = read_u8(rdram, p);
            }
        }

        uint8_t modifier = 0;
        if (c != 0 && call_strchr(rdram, ctx, modifier_characters, c) != 0) {
            modifier = c;
            c = read_u8(rdram, ++p);
            if (modifier == 'l' && c == 'l') {
                modifier = 'L';
                c = read_u8(rdram, ++p);
            }
        }
        if (c == 0) break;

        write_u32(rdram, record + field_flags, flags);
        write_s32(rdram, record + field_width, width);
        write_s32(rdram, record + field_precision, precision);
        write_u8(rdram, record + field_modifier, modifier);
        set_arg_u32(rdram, ctx, 0, record);
        set_arg_u32(rdram, ctx, 1, ap_slot);
        set_arg_u32(rdram, ctx, 2, c);
        set_arg_u32(rdram, ctx, 3, prefix);
        func_002A0B74(rdram, ctx);

        int32_t prefix_length = read_s32(rdram, record + field_prefix_length);
        int32_t lead_zeros = read_s32(rdram, record + field_lead_zeros);
        int32_t text_length = read_s32(rdram, record + field_text_length);
        int32_t middle_zeros = read_s32(rdram, record + field_middle_zeros);
        int32_t tail_length = read_s32(rdram, record + field_tail_length);
        int32_t tail_zeros = read_s32(rdram, record + field_tail_zeros);
        uint32_t text = read_u32(rdram, record + field_text);
        // In 64 bits: a text of hostile length must not overflow the sum.
        const int64_t rest = int64_t{width} - prefix_length - lead_zeros - text_length - middle_zeros - tail_length -
                             tail_zeros;
        width = static_cast<int32_t>(std::max<int64_t>(rest, INT32_MIN));
        write_s32(rdram, record + field_width, width);

        if (!(flags & flag_left) && !pad(rdram, ctx, output, &argument, record, padding_spaces, width)) break;
        if (prefix_length > 0 && !put(rdram, ctx, output, &argument, record, prefix, prefix_length)) break;
        if (!pad(rdram, ctx, output, &argument, record, padding_zeros, lead_zeros)) break;
        if (text_length > 0 && !put(rdram, ctx, output, &argument, record, text, text_length)) break;
        if (!pad(rdram, ctx, output, &argument, record, padding_zeros, middle_zeros)) break;
        if (tail_length > 0 &&
            !put(rdram, ctx, output, &argument, record, text + static_cast<uint32_t>(text_length), tail_length))
            break;
        if (!pad(rdram, ctx, output, &argument, record, padding_zeros, tail_zeros)) break;
        if ((flags & flag_left) && !pad(rdram, ctx, output, &argument, record, padding_spaces, width)) break;
        ++p;
    }

    int32_t count = read_s32(rdram, record + field_count);
    close_frame(ctx, engine_frame_size);
    set_result_s32(ctx, count);
}

// func_002A0B74 0x002A0B74  a0=field record a1=address of the argument pointer a2=conversion
// a3=prefix buffer. Converts one field: fills the prefix, text and counts of the
// record and advances the argument pointer past what it consumed.
void func_002A0B74(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t record = static_cast<uint32_t>(ctx->r4);
    uint32_t ap_slot = static_cast<uint32_t>(ctx->r5);
    uint8_t c = static_cast<uint8_t>(ctx->r6);
    uint32_t prefix = static_cast<uint32_t>(ctx->r7);
    for (uint32_t offset = field_prefix_length; offset <= field_tail_zeros; offset += 4)
        write_u32(rdram, record + offset, 0);
    uint8_t modifier = read_u8(rdram, record + field_modifier);
    uint32_t flags = read_u32(rdram, record + field_flags);
    uint32_t prefix_length = 0;

    switch (c) {
        case '%':
            write_u8(rdram, prefix + prefix_length++, '%');
            break;
        case 'c':
            write_u8(rdram, prefix + prefix_length++, static_cast<uint8_t>(next_word(rdram, ap_slot)));
            break;
        case 'd':
        case 'i': {
            int64_t value;
            if (modifier == 'L') {
                value = static_cast<int64_t>(next_double_word(rdram, ap_slot));
            } else {
                value = static_cast<int32_t>(next_word(rdram, ap_slot));
                if (modifier == 'h') value = static_cast<int16_t>(value);
            }
            write_u64(rdram, record + field_value, static_cast<uint64_t>(value));
            if (value < 0) write_u8(rdram, prefix + prefix_length++, '-');
            else if (flags & flag_plus) write_u8(rdram, prefix + prefix_length++, '+');
            else if (flags & flag_space) write_u8(rdram, prefix + prefix_length++, ' ');
            write_u32(rdram, record + field_text, prefix + prefix_length);
            write_u32(rdram, record + field_prefix_length, prefix_length);
            set_arg_u32(rdram, ctx, 0, record);
            set_arg_u32(rdram, ctx, 1, c);
            printf_format_int(rdram, ctx);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            uint64_t value;
            if (modifier == 'L') value = next_double_word(rdram, ap_slot);
            else if (modifier == 'h') value = next_word(rdram, ap_slot) & 0xFFFFu;
            else value = next_word(rdram, ap_slot);
            write_u64(rdram, record + field_value, value);
            if (flags & flag_alternate) {
                write_u8(rdram, prefix + prefix_length++, '0');
                if (c == 'x' || c == 'X') write_u8(rdram, prefix + prefix_length++, c);
            }
            write_u32(rdram, record + field_text, prefix + prefix_length);
            write_u32(rdram, record + field_prefix_length, prefix_length);
            set_arg_u32(rdram, ctx, 0, record);
            set_arg_u32(rdram, ctx, 1, c);
            printf_format_int(rdram, ctx);
            break;
        }
        case 'p':
            write_u64(rdram, record + field_value, next_word(rdram, ap_slot));
            write_u32(rdram, record + field_text, prefix + prefix_length);
            write_u32(rdram, record + field_prefix_length, prefix_length);
            set_arg_u32(rdram, ctx, 0, record);
            set_arg_u32(rdram, ctx, 1, 'x');
            printf_format_int(rdram, ctx);
            break;
        case 's': {
            uint32_t text = next_word(rdram, ap_slot);
            write_u32(rdram, record + field_text, text);
            set_arg_u32(rdram, ctx, 0, text);
            strlen(rdram, ctx);
            int32_t length = static_cast<int32_t>(ctx->r2);
            int32_t precision = read_s32(rdram, record + field_precision);
            if (precision >= 0 && precision < length) length = precision;
            write_s32(rdram, record + field_text_length, length);
            break;
        }
        case 'n': {
            uint32_t target = next_word(rdram, ap_slot);
            uint32_t count = read_u32(rdram, record + field_count);
            if (modifier == 'h') write_u16(rdram, target, static_cast<uint16_t>(count));
            else if (modifier == 'L') write_u64(rdram, target, count);
            else write_u32(rdram, target, count);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            uint64_t bits = next_double_word(rdram, ap_slot);
            write_u64(rdram, record + field_value, bits);
            if (bits >> 63) write_u8(rdram, prefix + prefix_length++, '-');
            else if (flags & flag_plus) write_u8(rdram, prefix + prefix_length++, '+');
            else if (flags & flag_space) write_u8(rdram, prefix + prefix_length++, ' ');
            write_u32(rdram, record + field_text, prefix + prefix_length);
            write_u32(rdram, record + field_prefix_length, prefix_length);
            set_arg_u32(rdram, ctx, 0, record);
            set_arg_u32(rdram, ctx, 1, c);
            printf_format_float(rdram, ctx);
            break;
        }
        default:
            write_u8(rdram, prefix + prefix_length++, c);
            break;
    }
    write_u32(rdram, record + field_prefix_length, prefix_length);
}

// printf_format_int 0x002A0FE0  a0=field record a1=conversion character
// Writes the digits at the record's text address and sets the text length and
// the lead zeros (precision, or the rest of the width for zero padding).
void printf_format_int(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t record = static_cast<uint32_t>(ctx->r4);
    uint8_t c = static_cast<uint8_t>(ctx->r5);
    uint32_t digits = c == 'X' ? upper_digits : lower_digits;
    uint64_t base = c == 'o' ? 8 : (c == 'x' || c == 'X') ? 16 : 10;
    uint32_t buffer = open_frame(ctx, digits_frame_size) + digits_buffer;

    uint64_t u = read_u64(rdram, record + field_value);
    if ((c == 'd' || c == 'i') && static_cast<int64_t>(u) < 0) u = 0 - u;
    int32_t precision = read_s32(rdram, record + field_precision);
    uint32_t i = digits_capacity;
    if (u != 0 || precision != 0) {
        uint64_t digit = call_64(rdram, ctx, __umoddi3, u, base);
        write_u8(rdram, buffer + --i, read_u8(rdram, digits + static_cast<uint32_t>(digit)));
        uint64_t value = call_64(rdram, ctx, __udivdi3, u, base);
        write_u64(rdram, record + field_value, value);
        while (static_cast<int64_t>(value) > 0 && i > 0) {
            uint64_t quotient = call_64(rdram, ctx, __divdi3, value, base);
            digit = call_64(rdram, ctx, __moddi3, value, base);
            value = quotient;
            write_u64(rdram, record + field_value, value);
            write_u8(rdram, buffer + --i, read_u8(rdram, digits + static_cast<uint32_t>(digit)));
        }
    }
    int32_t text_length = static_cast<int32_t>(digits_capacity - i);
    write_s32(rdram, record + field_text_length, text_length);
    set_arg_u32(rdram, ctx, 0, read_u32(rdram, record + field_text));
    set_arg_u32(rdram, ctx, 1, buffer + i);
    set_arg_u32(rdram, ctx, 2, static_cast<uint32_t>(text_length));
    memcpy(rdram, ctx);

    int32_t lead_zeros = 0;
    if (text_length < precision) lead_zeros = precision - text_length;
    if (precision < 0 && (read_u32(rdram, record + field_flags) & (flag_left | flag_zero)) == flag_zero) {
        int32_t rest = read_s32(rdram, record + field_width) - read_s32(rdram, record + field_prefix_length) -
                       lead_zeros - text_length;
        if (rest > 0) lead_zeros += rest;
    }
    write_s32(rdram, record + field_lead_zeros, lead_zeros);
    close_frame(ctx, digits_frame_size);
}

// printf_format_float 0x002A12B8  a0=field record a1=conversion character
// The game's library has no float digits: the field keeps only its sign and padding.
void printf_format_float(uint8_t*, kalvo_context*) {}

}  // namespace game
