// Test kit of the front end's 2D drawing: images laid out in console memory as
// the game's image resources hold them (a frame table, frames of 8-byte-headed
// tiles: 4-bit intensity tiles, or 16-bit colour tiles with a 4-bit mask), and a
// shelf that serves them by id from a world_get_image_flags fake the way the
// world record's lookup does (a resource entry whose word +0 is the image data).
//
//     fh_test::ImageShelf shelf(rdram, fakes, 0x80600000);
//     const auto& font = shelf.add(2, fh_test::Image().i4_frame(1, 1, {{8, 8}}));
//     ... font.frames[0].tiles[0].texels is where the first glyph's texels lie
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "kalvo/runtime.h"
#include "support/neighbour_fakes.h"

namespace fh_test {

// The image layout, built in order and written in one go.
class Image {
public:
    struct TileSize {
        uint32_t w, h;
    };
    // A frame of columns x rows tiles, the sizes in row order; the total size is
    // the first row's widths and the first column's heights unless given.
    Image& i4_frame(uint32_t columns, uint32_t rows, std::vector<TileSize> tiles, uint32_t total_w = 0,
                    uint32_t total_h = 0);
    Image& colour_mask_frame(uint32_t columns, uint32_t rows, std::vector<TileSize> tiles, uint32_t total_w = 0,
                             uint32_t total_h = 0);
    // The frame count written at +0 (for images whose table is damaged).
    Image& count(int16_t n);
    // Every texel byte (and mask byte) this value, instead of a pattern that
    // differs from byte to byte: 0xFF makes solid intensity tiles.
    Image& texels(uint8_t byte);

    struct Tile {
        uint32_t header;  // the tile's {w, h}
        uint32_t texels;  // its colour texels (or intensity texels)
        uint32_t mask;    // colour-with-mask tiles: the mask texels
        uint32_t w, h;
    };
    struct Frame {
        uint32_t data;  // the frame data (its header)
        uint8_t format;
        std::vector<Tile> tiles;
    };
    // Writes the image at `address`; returns the address past its end.
    uint32_t write(uint8_t* rdram, uint32_t address);
    // The image as the cartridge stores it (big-endian), each frame 8-aligned.
    std::vector<uint8_t> bytes() const;
    uint32_t address = 0;
    std::vector<Frame> frames;

private:
    struct FrameSpec {
        uint8_t format;
        uint32_t columns, rows, total_w, total_h;
        std::vector<TileSize> tiles;
    };
    // The image's bytes placed at `at`, and the frames' places when asked.
    std::vector<uint8_t> lay_out(uint32_t at, std::vector<Frame>* placed) const;

    std::vector<FrameSpec> m_specs;
    int16_t m_count = -1;
    int m_texel_byte = -1;  // -1: the pattern
};

// Images by id behind a world_get_image_flags fake (and a world_get_image one for
// raw images); ids not added answer 0. Records the flags of every lookup.
class ImageShelf {
public:
    ImageShelf(uint8_t* rdram, Fakes& fakes, uint32_t base);
    // Writes the image and its resource entry; returns the placed image.
    const Image& add(int32_t id, Image image);
    // A raw image for world_get_image: {u16 width, height, bits} and texels from +8.
    uint32_t add_raw(int32_t id, uint16_t width, uint16_t height, uint16_t depth);
    uint32_t entry_of(int32_t id) const;

private:
    uint8_t* m_rdram;
    uint32_t m_next;
    std::map<int32_t, uint32_t> m_entries, m_raw_entries;
    std::map<int32_t, Image> m_images;
};

// Writes a font source table at `address`: {code, width, glyph} entries, then the 0x80 end.
struct FontEntry {
    uint8_t code, width, glyph;
};
void write_font_source(uint8_t* rdram, uint32_t address, std::initializer_list<FontEntry> entries);

// ---- menus ------------------------------------------------------------------------------
// Page and item templates as section 1's data holds them (written into the
// section-1 view, which the test maps first: map_section1_view). Callbacks are
// console addresses, typically of test functions registered with GameSections.
struct MenuItemTemplate {
    int16_t kind = 0;
    uint32_t flags = 0;
    int16_t x = 0, y = 0;
    int8_t left = 0, right = 0, up = 0, down = 0;  // cursor steps
    uint32_t data = 0, draw = 0, frame = 0, action = 0;
};
struct MenuPageTemplate {
    std::vector<MenuItemTemplate> items;
    uint32_t flags = 0, open = 0, close = 0, draw = 0, frame = 0;
    int16_t cursor = 0, x = 0, y = 0;
    uint32_t back = 0;
};
// Writes the page template at `address` and its item templates right after it;
// returns the address past the end (8-aligned).
uint32_t write_menu_template(uint8_t* rdram, uint32_t address, const MenuPageTemplate& t);

// One frame of a controller record's words as the menus read them: pressed
// buttons (+0xC4: 0x8000 A, 0x4000 B, 0x1000 START), held directions (+0xC0)
// and pressed directions (+0xD0: 0x20202 left, 0x40101 right, 0x10808 up,
// 0x80404 down).
struct PadFrame {
    uint32_t buttons = 0, held = 0, directions = 0;
};
inline constexpr uint32_t pad_a = 0x8000, pad_b = 0x4000, pad_left = 0x20202, pad_right = 0x40101,
                          pad_up = 0x10808, pad_down = 0x80404;
void write_pad_frame(uint8_t* rdram, uint32_t controller, const PadFrame& frame);

// The game-data floats of the menus' animation (waiting delay, opening rate, full
// progress, closing rate) and the frame-time factor.
struct MenuTimings {
    float delay_full = 2.0f, open_rate = 0.5f, progress_full = 1.0f, close_rate = 0.5f, frame_factor = 1.0f;
};
void write_menu_timings(uint8_t* rdram, const MenuTimings& t);

}  // namespace fh_test
