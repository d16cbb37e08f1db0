/*
 * Rasterises single lines of text with stb_truetype and stores them as 4-bit textures in console
 * memory. render_menu_text compares a request with what the slot holds and returns early when they
 * match. Otherwise it clears the shared coverage bitmap, lets draw_line fill it and has
 * pack_menu_text write it to the slot. The slot records and both bitmaps are shared between calls,
 * which is why the caller's lock matters.
 */
#include <stb_truetype.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "menu/menu.h"

namespace fh::menu {

namespace {

namespace map = kalvo::memory_map;

constexpr int bitmap_width = 256;
constexpr int bitmap_height = 24;
constexpr uint32_t texture_bytes = bitmap_width * bitmap_height / 2;
constexpr float font_pixel_heights[] = {22.0f, 18.0f};

// The defaulted comparison covers all three fields. An empty slot equals no request, so the first
// one is always drawn.
struct SlotText {
    std::string text;
    TextAlign align;
    int32_t font;
    bool operator==(const SlotText&) const = default;
};

// info keeps a pointer into file's data, so the two must live together and file must not change
// after stbtt_InitFont. Moving the struct is fine, as a moved vector keeps its buffer.
struct MenuFont {
    std::vector<unsigned char> file;
    stbtt_fontinfo info{};
    bool usable = false;
};

// Under menu_mutex: what each texture slot holds, the font and the bitmaps.
std::array<std::optional<SlotText>, map::menu_text_slots> g_slots;
std::vector<uint8_t> g_coverage(bitmap_width * bitmap_height);
std::vector<uint8_t> g_glyph;

const MenuFont& menu_font() {
    // Loaded on the first call only; a failure is kept as well and not tried again.
    static const MenuFont font = [] {
        MenuFont f;
        std::ifstream in(FH_MENU_FONT, std::ios::binary);
        f.file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The empty check comes first because the stb calls read from the data.
        f.usable = !f.file.empty() && stbtt_InitFont(&f.info, f.file.data(), stbtt_GetFontOffsetForIndex(f.file.data(), 0)) != 0;
        if (!f.usable) std::fprintf(stderr, "[fh] the menu font %s cannot be read: the options menu shows no text\n", FH_MENU_FONT);
        return f;
    }();
    return font;
}

// One line of text into the coverage bitmap, clipped to it.
void draw_line(const stbtt_fontinfo& info, std::string_view text, TextAlign align, float pixel_height) {
    const float scale = stbtt_ScaleForPixelHeight(&info, pixel_height);
    int ascent = 0, descent = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &line_gap);

    // Measures the line first, since centre and right alignment need its width. The advances and
    // kerning must match those of the drawing loop below.
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each byte is one code point, so UTF-8 sequences are not decoded. The cast keeps bytes
        // from 0x80 up from turning negative.
        const int c = static_cast<unsigned char>(text[i]);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        width += static_cast<float>(advance) * scale;
        if (i + 1 < text.size()) {
            width += static_cast<float>(stbtt_GetCodepointKernAdvance(&info, c, static_cast<unsigned char>(text[i + 1]))) * scale;
        }
    }
    // A line wider than the bitmap starts at a negative x when centred or right-aligned and loses
    // its left part.
    float x = align == TextAlign::left ? 0.0f
              : align == TextAlign::centre ? (bitmap_width - width) / 2
                                           : bitmap_width - width;
    // descent is negative below the baseline. With ascent 800, descent -200 and scale 0.022 the
    // line is 22 high, and the baseline is 1 + 17.6, rounded to row 19.
    const float line_height = static_cast<float>(ascent - descent) * scale;
    const int baseline = static_cast<int>(std::lround((bitmap_height - line_height) / 2 + static_cast<float>(ascent) * scale));

    for (size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        const float pen = std::floor(x);
        // The fraction goes to the rasteriser for even spacing: x = 10.25 draws at pixel 10 with a
        // shift of 0.25.
        const float shift = x - pen;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetCodepointBitmapBoxSubpixel(&info, c, scale, scale, shift, 0.0f, &x0, &y0, &x1, &y1);
        const int w = x1 - x0;
        const int h = y1 - y0;
        // A space has an empty box: nothing is drawn, but the pen still advances below.
        if (w > 0 && h > 0) {
            g_glyph.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
            stbtt_MakeCodepointBitmapSubpixel(&info, g_glyph.data(), w, h, w, scale, scale, shift, 0.0f, c);
            const int left = static_cast<int>(pen) + x0;
            // y0 counts down from the baseline and is negative above it: baseline 19 and y0 -16
            // give row 3.
            const int top = baseline + y0;
            for (int gy = 0; gy < h; ++gy) {
                const int by = top + gy;
                if (by < 0 || by >= bitmap_height) continue;
                for (int gx = 0; gx < w; ++gx) {
                    const int bx = left + gx;
                    if (bx < 0 || bx >= bitmap_width) continue;
                    uint8_t& pixel = g_coverage[static_cast<size_t>(by * bitmap_width + bx)];
                    // Boxes of neighbouring glyphs can overlap; the maximum keeps one from erasing
                    // the other.
                    pixel = std::max(pixel, g_glyph[static_cast<size_t>(gy * w + gx)]);
                }
            }
        }
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        x += static_cast<float>(advance) * scale;
        if (i + 1 < text.size()) {
            x += static_cast<float>(stbtt_GetCodepointKernAdvance(&info, c, static_cast<unsigned char>(text[i + 1]))) * scale;
        }
    }
}

}  // namespace

void pack_menu_text(uint8_t* rdram, uint32_t slot, const uint8_t* coverage) {
    const uint32_t texture = map::menu_text_texture_address(slot);
    for (uint32_t i = 0; i < texture_bytes; ++i) {
        // Coverage 0xF3 and 0x8A become the byte 0xF8.
        const uint8_t first = coverage[2 * i] >> 4;
        const uint8_t second = coverage[2 * i + 1] >> 4;
        kalvo::write_u8(rdram, texture + i, static_cast<uint8_t>(first << 4 | second));
    }
}

void render_menu_text(uint8_t* rdram, uint32_t slot, std::string_view text, TextAlign align, int32_t font) {
    if (slot >= map::menu_text_slots) return;
    SlotText request{std::string(text), align, font};
    if (g_slots[slot] == request) return;
    // Only the copy is moved from; `text` still views the caller's characters and is used below.
    g_slots[slot] = std::move(request);

    // Removes the previous slot's text, and leaves the texture empty when the font is unusable.
    std::fill(g_coverage.begin(), g_coverage.end(), 0);
    const MenuFont& f = menu_font();
    if (f.usable) draw_line(f.info, text, align, font_pixel_heights[font == large_font ? 0 : 1]);
    pack_menu_text(rdram, slot, g_coverage.data());
}

}  // namespace fh::menu
