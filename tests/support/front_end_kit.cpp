#include "support/front_end_kit.h"

#include "support/console_memory.h"

namespace fh_test {

namespace {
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

uint32_t Image::write(uint8_t* rdram, uint32_t at) {
    address = at;
    frames.clear();
    BeWriter head(rdram, at);
    head.s16(m_count >= 0 ? m_count : static_cast<int16_t>(m_specs.size())).skip(6);
    uint32_t next = at + 8 + 8 * static_cast<uint32_t>(m_specs.size());
    for (const FrameSpec& spec : m_specs) {
        head.u32(next - at).u8(spec.format).skip(3);
        Frame frame{next, spec.format, {}};
        BeWriter w(rdram, next);
        w.u16(static_cast<uint16_t>(spec.columns)).u16(static_cast<uint16_t>(spec.rows));
        w.u16(static_cast<uint16_t>(spec.total_w)).u16(static_cast<uint16_t>(spec.total_h));
        for (size_t i = 0; i < spec.tiles.size(); ++i) {
            const TileSize t = spec.tiles[i];
            Tile tile{w.address(), w.address() + 8, 0, t.w, t.h};
            w.u32(t.w).u32(t.h);
            const uint32_t colour_bytes = spec.format == 0 ? 2 * t.w * t.h : 0;
            tile.mask = spec.format == 0 ? tile.texels + colour_bytes : 0;
            const uint32_t bytes = colour_bytes + t.w * t.h / 2;
            for (uint32_t b = 0; b < bytes; ++b) w.u8(static_cast<uint8_t>(i * 31 + b));
            frame.tiles.push_back(tile);
        }
        next = (w.address() + 7) & ~7u;
        frames.push_back(frame);
    }
    return next;
}

ImageShelf::ImageShelf(uint8_t* rdram, Fakes& fakes, uint32_t base) : m_rdram(rdram), m_next(base) {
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
    m_next = image.write(m_rdram, entry + 16);
    BeWriter(m_rdram, entry).u32(image.address);
    m_entries[id] = entry;
    return m_images[id] = std::move(image);
}

uint32_t ImageShelf::add_raw(int32_t id, uint16_t width, uint16_t height, uint16_t depth) {
    const uint32_t entry = m_next, data = entry + 16;
    BeWriter(m_rdram, entry).u32(data);
    BeWriter(m_rdram, data).u16(width).u16(height).u16(depth);
    m_next = (data + 8 + static_cast<uint32_t>(width) * height * depth / 8 + 512 + 7) & ~7u;
    m_raw_entries[id] = entry;
    return data;
}

uint32_t ImageShelf::entry_of(int32_t id) const {
    const auto it = m_entries.find(id);
    return it == m_entries.end() ? 0 : it->second;
}

void write_font_source(uint8_t* rdram, uint32_t address, std::initializer_list<FontEntry> entries) {
    BeWriter w(rdram, address);
    for (const FontEntry& e : entries) w.u8(e.code).u8(e.width).u8(e.glyph);
    w.u8(0x80).u8(0).u8(0);
}

uint32_t write_menu_template(uint8_t* rdram, uint32_t address, const MenuPageTemplate& t) {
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
    BeWriter(rdram, controller + 0xC0).u32(frame.held).u32(frame.buttons);
    BeWriter(rdram, controller + 0xD0).u32(frame.directions);
}

void write_menu_timings(uint8_t* rdram, const MenuTimings& t) {
    BeWriter(rdram, 0x800BBD1C).f32(t.delay_full).f32(t.open_rate).f32(t.progress_full).f32(t.close_rate);
    BeWriter(rdram, 0x800AB698).f32(t.frame_factor);
}

}  // namespace fh_test
