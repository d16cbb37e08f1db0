// Debugging aids of the renderer glue: what a graphics task's lists draw and
// load, on standard error. Console data decides where they go, so every walk is
// bounded by depth, per list and in all.
#include <algorithm>
#include <cstdio>

#include "kalvo/runtime.h"
#include "renderer/backdrop.h"
#include "renderer/display_list_words.h"
#include "renderer/vesmer_context.h"

namespace fh::renderer {

namespace {

// The starting list has depth 0 and depth 10 is still read, so up to eleven nested lists are
// walked.
constexpr uint32_t max_depth = 10;
// A list calling the same sub-list over and over at every depth would make the
// depth and per-list limits alone far too generous.
constexpr uint32_t total_budget = 200000;

// These are compared with the top byte of a command's first word.
constexpr uint32_t op_vertex = 0x01;
constexpr uint32_t op_triangle = 0x05;
constexpr uint32_t op_triangles = 0x06;
constexpr uint32_t op_quad = 0x07;
constexpr uint32_t op_pop_matrix = 0xD8;
constexpr uint32_t op_geometry_mode = 0xD9;
constexpr uint32_t op_other_mode_l = 0xE2;
constexpr uint32_t op_other_mode_h = 0xE3;
constexpr uint32_t op_texture_rectangle = 0xE4;
constexpr uint32_t op_scissor = 0xED;
constexpr uint32_t op_rdp_other_mode = 0xEF;
constexpr uint32_t op_load_tlut = 0xF0;
constexpr uint32_t op_fill_rectangle = 0xF6;
constexpr uint32_t op_fill_color = 0xF7;
constexpr uint32_t op_combine = 0xFC;
constexpr uint32_t op_texture_image = 0xFD;
constexpr uint32_t op_depth_image = 0xFE;
constexpr uint32_t viewport_index = 8;

// Screen coordinates are 12-bit fixed point with two fraction bits, so 0x500 is 1280 / 4 = 320.00.
// The mask drops the bits above, which lets print_box pass a whole word for y.
float corner(uint32_t fixed) { return static_cast<float>(fixed & 0xFFF) / 4.0f; }

// State of one walk, passed by reference through the recursion so that the budget is shared by all
// nested lists instead of starting anew in each.
struct Dump {
    uint8_t* rdram;
    bool geometry;
    uint32_t budget = total_budget;
};

// Each corner word holds x in bits 12 to 23 and y in bits 0 to 11. 0x005003C0 therefore prints as
// x 320.00 and y 240.00.
void print_box(const char* name, int indent, uint32_t list, uint32_t index, uint32_t ul, uint32_t lr) {
    std::fprintf(stderr, "[fh] %*s%s %08X+%u: x %.2f..%.2f y %.2f..%.2f\n", indent, "", name, list, index,
                 corner(ul >> 12), corner(lr >> 12), corner(ul), corner(lr));
}

void print_words(const char* name, int indent, uint32_t list, uint32_t index, uint32_t w0, uint32_t w1) {
    std::fprintf(stderr, "[fh] %*s%s %08X+%u: %08X %08X\n", indent, "", name, list, index, w0, w1);
}

void print_vertices(Dump& d, int indent, uint32_t list, uint32_t index, uint32_t w0, uint32_t address) {
    // The vertex count sits in bits 12 to 19: a first word of 0x01020040 means 32 vertices.
    const uint32_t count = (w0 >> 12) & 0xFF;
    int lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t axis = 0; axis < 3; ++axis) {
            // A vertex takes 16 bytes and begins with x, y and z as signed 16-bit values.
            const int value = kalvo::read_s16(d.rdram, address + 16 * v + 2 * axis);
            // The first vertex sets both bounds, since starting from 0 would stretch a box that
            // does not contain the origin. With a count of 0 the printed ranges stay at 0..0.
            lo[axis] = v == 0 ? value : std::min(lo[axis], value);
            hi[axis] = v == 0 ? value : std::max(hi[axis], value);
        }
    }
    std::fprintf(stderr, "[fh] %*svtx %08X+%u: %u at %08X x %d..%d y %d..%d z %d..%d\n", indent, "", list, index,
                 count, address, lo[0], hi[0], lo[1], hi[1], lo[2], hi[2]);
}

// Prints one list and calls itself for each list that one calls, indenting by two spaces per
// depth. Lists outside game memory or too deep are skipped silently, unlike in trace_list.
void dump_list(Dump& d, uint32_t list, uint32_t depth) {
    if (!in_game_memory(list) || depth > max_depth) return;
    const int indent = static_cast<int>(2 * depth);
    // Kept per visit, so a list drawing hundreds of triangles gives one line, and a list called
    // twice is noted twice.
    bool triangles_noted = false;
    for (uint32_t i = 0; i < dl::scan_limit && d.budget > 0; ++i) {
        // Every command read costs one, including those that print nothing, so the budget bounds
        // the time spent as well as the output.
        --d.budget;
        const uint32_t w0 = kalvo::read_u32(d.rdram, list + 8 * i);
        const uint32_t w1 = kalvo::read_u32(d.rdram, list + 8 * i + 4);
        const uint32_t op = w0 >> 24;
        switch (op) {
            // Rectangle commands carry the lower right corner in the first word and the upper left
            // in the second, so the words are passed swapped. The scissor command has them the
            // other way round.
            case op_fill_rectangle: print_box("fillrect", indent, list, i, w1, w0); break;
            case op_texture_rectangle: print_box("texrect", indent, list, i, w1, w0); break;
            case op_scissor: print_box("scissor", indent, list, i, w0, w1); break;
            case op_fill_color: print_words("fillcolor", indent, list, i, w0, w1); break;
            case op_depth_image: print_words("zimg", indent, list, i, w0, w1); break;
            case dl::op_color_image: print_words("cimg", indent, list, i, w0, w1); break;
            case op_other_mode_l:
            case op_other_mode_h:
            case op_rdp_other_mode: print_words("othermode", indent, list, i, w0, w1); break;
            case dl::op_move_memory:
                // The low byte of the first word says what is being moved, and only viewports are
                // shown. Scale x and y are at offsets 0 and 2, translation x and y at 8 and 10,
                // printed as the raw stored numbers.
                if ((w0 & 0xFF) == viewport_index && in_game_memory(w1)) {
                    std::fprintf(stderr, "[fh] %*sviewport %08X+%u: scale %d %d trans %d %d\n", indent, "", list, i,
                                 kalvo::read_s16(d.rdram, w1), kalvo::read_s16(d.rdram, w1 + 2),
                                 kalvo::read_s16(d.rdram, w1 + 8), kalvo::read_s16(d.rdram, w1 + 10));
                }
                break;
            case op_triangle:
            case op_triangles:
            case op_quad:
                if (!triangles_noted) std::fprintf(stderr, "[fh] %*stris in %08X\n", indent, "", list);
                triangles_noted = true;
                break;
            case dl::op_matrix:
                if (d.geometry && in_game_memory(w1)) {
                    std::fprintf(stderr, "[fh] %*smtx %08X+%u: %s %s %s at %08X\n", indent, "", list, i,
                                 (w0 & dl::matrix_projection) != 0 ? "proj" : "model",
                                 (w0 & dl::matrix_load) != 0 ? "load" : "mul",
                                 (w0 & dl::matrix_no_push) != 0 ? "nopush" : "push", w1);
                    const ConsoleMatrix m = read_console_matrix(d.rdram, w1);
                    for (int row = 0; row < 4; ++row) {
                        // One row of four per line; with the row-vector layout the translation
                        // appears in the last line.
                        std::fprintf(stderr, "[fh] %*s    %10.4f %10.4f %10.4f %10.4f\n", indent, "", m[4 * row],
                                     m[4 * row + 1], m[4 * row + 2], m[4 * row + 3]);
                    }
                }
                break;
            case op_pop_matrix:
                if (d.geometry) std::fprintf(stderr, "[fh] %*spopmtx %08X+%u\n", indent, "", list, i);
                break;
            case op_vertex:
                if (d.geometry && in_game_memory(w1)) print_vertices(d, indent, list, i, w0, w1);
                break;
            case op_combine:
                if (d.geometry) print_words("combine", indent, list, i, w0, w1);
                break;
            case op_texture_image:
                if (d.geometry) print_words("timg", indent, list, i, w0, w1);
                break;
            case op_geometry_mode:
                if (d.geometry) print_words("geommode", indent, list, i, w0, w1);
                break;
            case dl::op_display_list:
                if (d.geometry) {
                    std::fprintf(stderr, "[fh] %*s%s %08X+%u: %08X\n", indent, "", dl::is_branch(w0) ? "branch" : "call",
                                 list, i, w1);
                }
                // Called lists are walked whether or not geometry is on, because rectangles and
                // scissors inside them are wanted in both modes. The callee checks the address and
                // depth itself.
                dump_list(d, w1, depth + 1);
                // A branch does not come back, so the commands after it are not part of this
                // list's drawing.
                if (dl::is_branch(w0)) return;
                break;
            case dl::op_end: return;
            default: break;
        }
    }
}

// State of one trace, shared by all nested lists. texture_image keeps both words of the latest
// texture image command, which may come from a different list than the palette load that uses it.
struct LoadTrace {
    uint8_t* rdram;
    uint32_t budget = total_budget;
    uint32_t texture_image[2] = {0, 0};
};

void trace_list(LoadTrace& t, uint32_t list, uint32_t depth) {
    const int indent = static_cast<int>(2 * depth);
    // Leaves a note instead of returning silently, so a gap in the trace can be told from a list
    // that loads nothing.
    if (!in_game_memory(list) || depth > max_depth) {
        std::fprintf(stderr, "[fh]   %*sdl at %08X not followed\n", indent, "", list);
        return;
    }
    for (uint32_t i = 0; i < dl::scan_limit && t.budget > 0; ++i) {
        --t.budget;
        const uint32_t w0 = kalvo::read_u32(t.rdram, list + 8 * i);
        const uint32_t w1 = kalvo::read_u32(t.rdram, list + 8 * i + 4);
        const uint32_t op = w0 >> 24;
        switch (op) {
            case dl::op_matrix:
            case dl::op_move_memory:
            case dl::op_display_list:
            case op_depth_image:
            case dl::op_color_image:
            case op_texture_image:
            case op_vertex:
                // Remembered before the address test below, so a later palette load shows the
                // right image command even when that command was not printed itself.
                if (op == op_texture_image) {
                    t.texture_image[0] = w0;
                    t.texture_image[1] = w1;
                }
                // Commands whose second word is not a game memory address are left out.
                if (in_game_memory(w1)) std::fprintf(stderr, "[fh]   %*s%08X+%u: %08X %08X\n", indent, "", list, i, w0, w1);
                if (op == dl::op_display_list) {
                    // Outside the address test on purpose: a call to an address that cannot be
                    // followed still produces the note above.
                    trace_list(t, w1, depth + 1);
                    if (dl::is_branch(w0)) return;
                }
                break;
            case op_load_tlut:
                // A palette load does not name its source, so the last texture image command is
                // printed beside it. Both words are zero if none came earlier in the walk.
                std::fprintf(stderr, "[fh]   %*s%08X+%u: loadtlut %08X %08X  timg %08X %08X\n", indent, "", list, i, w0,
                             w1, t.texture_image[0], t.texture_image[1]);
                break;
            case dl::op_end: return;
            default: break;
        }
    }
}

}  // namespace

void dump_display_list_rects(uint8_t* rdram, uint32_t list, bool geometry) {
    // The budget keeps its default here, so each dump starts with the full allowance.
    Dump d{rdram, geometry};
    dump_list(d, list, 0);
}

void trace_display_list_loads(uint8_t* rdram, uint32_t list) {
    LoadTrace t{rdram};
    trace_list(t, list, 0);
}

}  // namespace fh::renderer
