/*
 * Builds console-memory data for front end tests. An Image gathers frame specs through its chained
 * calls, and lay_out turns them into big-endian bytes, either for bytes() or for write(), which
 * also records where each frame and tile landed. ImageShelf places such images one after another
 * from its base address and answers the lookup fakes from its maps. The remaining functions write
 * font, menu, controller and timing records straight to given addresses.
 */
#include "support/front_end_kit.h"

#include "support/console_memory.h"

namespace fh_test {

namespace {
// A total given as 0 is summed from the tiles: widths along the first row, heights down the first
// column. For 2 columns the heights come from tiles 0, 2, 4 and so on. The size checks keep a tile
// list shorter than the grid from being read past its end.
Image::TileSize total_of(uint32_t columns, uint32_t rows, const std::vector<Image::TileSize>& tiles, uint32_t w,
                         uint32_t h) {
    if (w == 0)
        for (uint32_t c = 0; c < columns && c < tiles.size(); ++c) w += tiles[c].w;
    if (h == 0)
        for (uint32_t r = 0; r < rows && r * columns < tiles.size(); ++r) h += tiles[r * columns].h;
    return {w, h};
}
}  // namespace

Image& Image::i4_frame(uint32_t columns, uint32_t rows, std::vector<TileSize> tiles, uint32_t total_w,
                       uint32_t total_h) {
    // Has to come before the push_back, which moves `tiles` away.
    const TileSize total = total_of(columns, rows, tiles, total_w, total_h);
    m_specs.push_back({1, columns, rows, total.w, total.h, std::move(tiles)});
    return *this;
}

Image& Image::colour_mask_frame(uint32_t columns, uint32_t rows, std::vector<TileSize> tiles, uint32_t total_w,
                                uint32_t total_h) {
    const TileSize total = total_of(columns, rows, tiles, total_w, total_h);
    m_specs.push_back({0, columns, rows, total.w, total.h, std::move(tiles)});
    return *this;
}

Image& Image::count(int16_t n) {
    m_count = n;
    return *this;
}

Image& Image::texels(uint8_t byte) {
    m_texel_byte = byte;
    return *this;
}

std::vector<uint8_t> Image::lay_out(uint32_t at, std::vector<Frame>* placed) const {
    std::vector<uint8_t> b;
    const auto u8 = [&b](uint32_t v) { b.push_back(static_cast<uint8_t>(v)); };
    const auto u16 = [&u8](uint32_t v) { u8(v >> 8), u8(v); };
    const auto u32 = [&u16](uint32_t v) { u16(v >> 16), u16(v); };
    // A count set by count() replaces the number of frames here alone; the table and the frames
    // below are still laid out for every spec.
    u16(static_cast<uint16_t>(m_count >= 0 ? m_count : static_cast<int16_t>(m_specs.size())));
    // Reserves 8 header bytes and 8 zeroed bytes per frame now, since a frame's offset is known
    // only once the frames before it are laid out.
    b.resize(8 + 8 * m_specs.size());
    for (size_t f = 0; f < m_specs.size(); ++f) {
        const FrameSpec& spec = m_specs[f];
        const uint32_t start = static_cast<uint32_t>(b.size());
        // The offset counts from the image's start, not from `at`. With one frame it is 16, stored
        // as 00 00 00 10.
        for (uint32_t k = 0; k < 4; ++k) b[8 + 8 * f + k] = static_cast<uint8_t>(start >> (24 - 8 * k));
        b[8 + 8 * f + 4] = spec.format;
        Frame frame{at + start, spec.format, {}};
        u16(spec.columns), u16(spec.rows), u16(spec.total_w), u16(spec.total_h);
        for (size_t i = 0; i < spec.tiles.size(); ++i) {
            const TileSize t = spec.tiles[i];
            const uint32_t header = at + static_cast<uint32_t>(b.size());
            const uint32_t colour_bytes = spec.format == 0 ? 2 * t.w * t.h : 0;
            // Colour tiles have their mask right after the colour texels: an 8x8 one holds 128
            // colour bytes, so its mask is at header + 136. Intensity tiles get mask 0.
            frame.tiles.push_back({header, header + 8, spec.format == 0 ? header + 8 + colour_bytes : 0, t.w, t.h});
            u32(t.w), u32(t.h);
            const uint32_t bytes = colour_bytes + t.w * t.h / 2;
            // The tile number shifts the pattern by 31, so neighbouring tiles start with different
            // bytes; u8 keeps the low 8 bits.
            for (uint32_t k = 0; k < bytes; ++k) u8(m_texel_byte >= 0 ? static_cast<uint32_t>(m_texel_byte) : i * 31 + k);
        }
        b.resize((b.size() + 7) & ~size_t{7});
        if (placed != nullptr) placed->push_back(std::move(frame));
    }
    return b;
}

// Address 0 does no harm, because `at` affects just the recorded places and not the bytes.
std::vector<uint8_t> Image::bytes() const { return lay_out(0, nullptr); }

uint32_t Image::write(uint8_t* rdram, uint32_t at) {
    address = at;
    // Cleared so that writing the same image again doesn't add its frames a second time.
    frames.clear();
    const std::vector<uint8_t> b = lay_out(at, &frames);
    BeWriter w(rdram, at);
    for (uint8_t v : b) w.u8(v);
    return at + static_cast<uint32_t>(b.size());
}

ImageShelf::ImageShelf(uint8_t* rdram, Fakes& fakes, uint32_t base) : m_rdram(rdram), m_next(base) {
    // The fakes hold `this`, so the shelf must stay alive and in place while they can be called.
    // They search the maps at call time, so images added later are found too.
    fakes.fake("world_get_image_flags").args({"", "image", "flags"}).then([this](uint8_t*, kalvo_context* ctx) {
        const auto it = m_entries.find(static_cast<int32_t>(ctx->r5));
        kalvo::set_result_u32(ctx, it == m_entries.end() ? 0 : it->second);
    });
    fakes.fake("world_get_image").args({"", "image", "flags"}).then([this](uint8_t*, kalvo_context* ctx) {
        const auto it = m_raw_entries.find(static_cast<int32_t>(ctx->r5));
        kalvo::set_result_u32(ctx, it == m_raw_entries.end() ? 0 : it->second);
    });
}

const Image& ImageShelf::add(int32_t id, Image image) {
    const uint32_t entry = m_next;
    // The image goes 16 bytes past its entry. write() must run before the next line, as it sets
    // image.address; its length is a multiple of 8, so an aligned base keeps later entries
    // aligned.
    m_next = image.write(m_rdram, entry + 16);
    BeWriter(m_rdram, entry).u32(image.address);
    m_entries[id] = entry;
    // References into the map survive later additions, but adding the same id again overwrites the
    // image a reference shows.
    return m_images[id] = std::move(image);
}

uint32_t ImageShelf::add_raw(int32_t id, uint16_t width, uint16_t height, uint16_t depth) {
    const uint32_t entry = m_next, data = entry + 16;
    BeWriter(m_rdram, entry).u32(data);
    BeWriter(m_rdram, data).u16(width).u16(height).u16(depth);
    // Skips the 8-byte header, the texels and 512 further bytes, then rounds up to 8: a 64x32
    // image of 16 bits moves on by 4096 + 8 + 512 = 4616 from `data`. The texels themselves are
    // not written.
    m_next = (data + 8 + static_cast<uint32_t>(width) * height * depth / 8 + 512 + 7) & ~7u;
    m_raw_entries[id] = entry;
    return data;
}

uint32_t ImageShelf::entry_of(int32_t id) const {
    const auto it = m_entries.find(id);
    // Raw images are kept in the other map, so their ids give 0 here.
    return it == m_entries.end() ? 0 : it->second;
}

void write_font_source(uint8_t* rdram, uint32_t address, std::initializer_list<FontEntry> entries) {
    BeWriter w(rdram, address);
    for (const FontEntry& e : entries) w.u8(e.code).u8(e.width).u8(e.glyph);
    w.u8(0x80).u8(0).u8(0);
}

uint32_t write_menu_template(uint8_t* rdram, uint32_t address, const MenuPageTemplate& t) {
    // These sizes must match the fields written below, since the first places the items and the
    // second steps between them. A page with two items ends at address + 40 + 64.
    constexpr uint32_t page_bytes = 0x28, item_bytes = 32;
    const uint32_t items = address + page_bytes;
    BeWriter(rdram, address)
        .u32(items)
        .s16(static_cast<int16_t>(t.items.size()))
        .u16(0)
        .u32(t.flags)
        .u32(t.open)
        .u32(t.close)
        .u32(t.draw)
        .u32(t.frame)
        .s16(t.cursor)
        .s16(t.x)
        .s16(t.y)
        .u16(0)
        .u32(t.back);
    uint32_t a = items;
    for (const MenuItemTemplate& i : t.items) {
        BeWriter(rdram, a)
            .s16(i.kind)
            .u16(0)
            .u32(i.flags)
            .s16(i.x)
            .s16(i.y)
            .bytes({static_cast<uint8_t>(i.left), static_cast<uint8_t>(i.right), static_cast<uint8_t>(i.up),
                    static_cast<uint8_t>(i.down)})
            .u32(i.data)
            .u32(i.draw)
            .u32(i.frame)
            .u32(i.action);
        a += item_bytes;
    }
    return (a + 7) & ~7u;
}

void write_pad_frame(uint8_t* rdram, uint32_t controller, const PadFrame& frame) {
    // The two words are adjacent, so `buttons` lands at +0xC4; +0xC8 to +0xCF stay as they were.
    BeWriter(rdram, controller + 0xC0).u32(frame.held).u32(frame.buttons);
    BeWriter(rdram, controller + 0xD0).u32(frame.directions);
}

void write_menu_timings(uint8_t* rdram, const MenuTimings& t) {
    BeWriter(rdram, 0x800BBD1C).f32(t.delay_full).f32(t.open_rate).f32(t.progress_full).f32(t.close_rate);
    BeWriter(rdram, 0x800AB698).f32(t.frame_factor);
}

}  // namespace fh_test
