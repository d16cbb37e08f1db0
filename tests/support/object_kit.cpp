/*
 * Lays object definitions out in console memory and stands in for the functions the object code
 * calls. DefinitionBlock writes each definition with its own parameter records and links them by
 * address. ObjectServices registers the fakes; those for random ranges and colours compute with
 * the same helpers a test can call, so predictions and answers agree. Random draws keep their
 * state in the console word, and the other settings are read from the ObjectServices object at
 * each call, so a change shows from the next call on.
 */
#include "support/object_kit.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "support/console_memory.h"
#include "world/collision/collision.h"

namespace fh_test {

namespace {
constexpr uint32_t k_current_query = 0x800EA264;
constexpr uint32_t k_move_class = 0x800EA448;
// Copied word by word, so it has to stay a multiple of 4, and it has to fit the 0x400 bytes
// between move_copy and move_query.
constexpr uint32_t k_object_bytes = 504;

// Keeps the sign, the exponent and the top 7 mantissa bits and cuts off the rest without rounding:
// 1.0f gives 0x3F80 exactly, 0.1f (0x3DCCCCCD) gives 0x3DCC, slightly less than 0.1.
uint16_t half_of(float v) { return static_cast<uint16_t>(std::bit_cast<uint32_t>(v) >> 16); }

// The colour helpers take their components in a1 to a3 and three separate output addresses as
// arguments 4 to 6, one byte written through each.
void colour_out(uint8_t* rdram, kalvo_context* ctx, std::array<uint8_t, 3> c) {
    for (unsigned i = 0; i < 3; ++i) kalvo::write_u8(rdram, kalvo::arg_u32(rdram, ctx, 4 + i), c[i]);
}
std::array<uint8_t, 3> colour_in(const kalvo_context* ctx) {
    return {static_cast<uint8_t>(ctx->r5), static_cast<uint8_t>(ctx->r6), static_cast<uint8_t>(ctx->r7)};
}
}  // namespace

float upper_half(float v) { return std::bit_cast<float>(std::bit_cast<uint32_t>(v) & 0xFFFF0000u); }

// For example, base 1.0 and spread 0.5 pack to 0x3F803F00.
uint32_t packed_range(float base, float spread) {
    return (static_cast<uint32_t>(half_of(base)) << 16) | half_of(spread);
}

// The stored state keeps all 32 bits; only the returned value is swapped and masked. From state 0
// the step gives 0x58348C2D, and the call returns 0x0C2D5834.
uint32_t GameRandom::next() {
    m_state = m_state * 0xA84A5B53u + 0x58348C2Du;
    return ((m_state << 16) | (m_state >> 16)) & 0x7FFFFFFFu;
}

float GameRandom::packed(uint32_t range) {
    float base = std::bit_cast<float>(range & 0xFFFF0000u);
    // Returning before the step matters: a draw without spread must leave the state alone, or
    // every later prediction would be one step off.
    if ((range & 0xFFFF) == 0) return base;
    float spread = std::bit_cast<float>(range << 16);
    m_state = m_state * 0xA84A5B53u + 0x58348C2Du;
    // Uses bits 16 to 30 of the new state, without the swap that next() does. From state 0 with
    // range 0x3F803F00, r is 0x5834 = 22580 and the result is 1.0 + 22580 x 0.5 / 32768, about
    // 1.3445. As r stops at 32767, the full spread is not reached before rounding.
    float r = static_cast<float>((m_state >> 16) & 0x7FFF);
    return base + (r * spread) * fraction;
}

// Ids are written in the order given, so the caller has to pass them sorted. The index taken by
// definition(), behaviour() and colours() is the position in that list, not the id.
DefinitionBlock::DefinitionBlock(LevelBuilder& level,
                                 const std::vector<std::pair<uint32_t, ObjectDefinition>>& definitions)
    : m_rdram(console_memory()) {
    const auto n = static_cast<uint32_t>(definitions.size());
    // Both tables start after an 8-byte header; with two definitions the entry sizes are 4, 16 and
    // 120 bytes.
    m_block = level.offset_block({4, 8 + 4 * n, 8 + 56 * n});
    uint32_t ids = level.entry(m_block, 1);
    level.set_u32(ids + 4, n);
    m_records = level.entry(m_block, 2) + 8;
    for (uint32_t i = 0; i < n; ++i) {
        const ObjectDefinition& d = definitions[i].second;
        level.set_u32(ids + 8 + 4 * i, definitions[i].first);
        // Each record gets 0x30 bytes however few words it holds. Six words end at 0x18, which
        // leaves room for the extra size floats and the sway ramp byte written there afterwards.
        auto ranges = [&](const auto& words) {
            uint32_t at = level.alloc(0x30);
            for (uint32_t k = 0; k < words.size(); ++k) level.set_u32(at + 4 * k, words[k]);
            return at;
        };
        uint32_t offsets = ranges(d.offsets), angles = ranges(d.angles), sizes = ranges(d.sizes);
        level.set_floats(sizes + 0x18, {d.shadow_size, d.near_size, d.far_size});
        uint32_t headings = ranges(d.headings), sway = ranges(d.sway);
        kalvo::write_u8(m_rdram, sway + 0x18, static_cast<uint8_t>(d.sway_ramp));
        uint32_t motion = level.alloc(0x14);
        // Two words and six half floats fill the 0x14 bytes exactly; a further field needs a
        // larger allocation.
        BeWriter(m_rdram, motion)
            .u32(d.motion.gravity)
            .u32(d.motion.speed)
            .u16(half_of(d.motion.coll[0]))
            .u16(half_of(d.motion.coll[1]))
            .u16(half_of(d.motion.coll[2]))
            .u16(half_of(d.motion.coll[3]))
            .u16(half_of(d.motion.thrust))
            .u16(half_of(d.motion.speed_limit));
        uint32_t colours = level.alloc(0x10);
        BeWriter(m_rdram, colours)
            .bytes({d.colours.first[0], d.colours.first[1], d.colours.first[2], d.colours.second[0],
                    d.colours.second[1], d.colours.second[2]})
            .bytes({d.colours.first_end[0], d.colours.first_end[1], d.colours.first_end[2], d.colours.second_end[0],
                    d.colours.second_end[1], d.colours.second_end[2]})
            .u8(static_cast<uint8_t>(d.colours.hue))
            .u8(static_cast<uint8_t>(d.colours.white))
            .u8(static_cast<uint8_t>(d.colours.dark));
        const auto& b = d.behaviour;
        uint32_t behaviour = level.alloc(0x10);
        // Field order sets the offsets: lifetime at 0, chance at 4, category at 8, start delay at
        // 0xD after the skipped byte, selector at 0xE.
        BeWriter(m_rdram, behaviour)
            .s16(b.lifetime)
            .s16(b.lifetime_extra)
            .u8(static_cast<uint8_t>(b.chance))
            .u8(static_cast<uint8_t>(b.draw_mode))
            .u8(static_cast<uint8_t>(b.count))
            .u8(static_cast<uint8_t>(b.count_extra))
            .u8(b.category)
            .u8(static_cast<uint8_t>(b.fade_in))
            .u8(static_cast<uint8_t>(b.fade_out))
            .u8(static_cast<uint8_t>(b.anim_rate))
            .skip(1)
            .u8(static_cast<uint8_t>(b.start_delay))
            .u8(static_cast<uint8_t>(b.selector));
        // The fields add up to 56 bytes, the stride of definition(). The ten words from the model
        // on start at 0x10, which puts the colours address at 0x30 and the behaviour address at
        // 0x34, where the accessors below read them. Inserting a field means changing those
        // offsets and the stride too.
        BeWriter(m_rdram, definition(i))
            .u32(d.flags)
            .s16(d.texture)
            .u8(static_cast<uint8_t>(d.effect))
            .u8(static_cast<uint8_t>(d.repeller))
            .u8(static_cast<uint8_t>(d.texture_animation))
            .u8(d.actor_response)
            .u8(d.wall_response)
            .u8(d.floor_response)
            .s16(d.sound)
            .u16(0)
            .u32(d.model)
            .u32(d.outcomes)
            .u32(offsets)
            .u32(angles)
            .u32(sizes)
            .u32(headings)
            .u32(sway)
            .u32(motion)
            .u32(colours)
            .u32(behaviour);
    }
}

uint32_t DefinitionBlock::behaviour(uint32_t i) const { return kalvo::read_u32(m_rdram, definition(i) + 0x34); }
uint32_t DefinitionBlock::colours(uint32_t i) const { return kalvo::read_u32(m_rdram, definition(i) + 0x30); }

std::array<uint8_t, 3> colour_hue(int32_t shift, std::array<uint8_t, 3> c) {
    // Wraps rather than clamps: 250 shifted by 10 becomes 4.
    for (auto& v : c) v = static_cast<uint8_t>(v + shift);
    return c;
}
std::array<uint8_t, 3> colour_white(int32_t p, std::array<uint8_t, 3> c) {
    int32_t top = std::max({c[0], c[1], c[2]});
    // The largest component stays as it is and the others close in on it: {200, 100, 0} at 50
    // percent gives {200, 150, 100}. Division truncates.
    for (auto& v : c) v = static_cast<uint8_t>((v * (100 - p) + top * p) / 100);
    return c;
}
std::array<uint8_t, 3> colour_dark(int32_t p, std::array<uint8_t, 3> c) {
    // {200, 100, 0} at 25 percent gives {150, 75, 0}, truncated like the whitening.
    for (auto& v : c) v = static_cast<uint8_t>(v * (100 - p) / 100);
    return c;
}

// Several replacements hold a pointer to this object but stay installed until `fakes` is
// destroyed, so this object has to be alive whenever one of those functions is called.
ObjectServices::ObjectServices(uint8_t* rdram, Fakes& fakes) {
    kalvo::write_f32(rdram, GameRandom::fraction_word, GameRandom::fraction);
    fakes.fake("rand_packed_float_range").args({"range"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        // The generator is rebuilt from the console's state word and its new state written back,
        // so these draws and any other user of that word share one sequence.
        GameRandom random(kalvo::read_u32(rdram, GameRandom::state_word));
        ctx->f0.fl = random.packed(static_cast<uint32_t>(ctx->r4));
        kalvo::write_u32(rdram, GameRandom::state_word, random.state());
    });
    // The move works on a copy of the record with the real collision move,
    // through a query record of its own, and restores what it borrowed.
    fakes.fake("actor_move_with_query")
        .args({"record", "x", "y", "z"})
        .stack(0x10, "position")
        .stack(0x14, "tri")
        .stack(0x18, "floor response")
        .stack(0x1C, "actor response")
        .then([](uint8_t* rdram, kalvo_context* ctx) {
            uint32_t record = static_cast<uint32_t>(ctx->r4);
            // Arguments 4 to 7 lie on the caller's stack, so they are read before open_frame moves
            // the stack pointer.
            uint32_t position = kalvo::arg_u32(rdram, ctx, 4), tri = kalvo::arg_u32(rdram, ctx, 5);
            uint8_t floor = static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 6));
            uint8_t actors = static_cast<uint8_t>(kalvo::arg_u32(rdram, ctx, 7));
            for (uint32_t i = 0; i < k_object_bytes; i += 4)
                kalvo::write_u32(rdram, move_copy + i, kalvo::read_u32(rdram, record + i));
            // The two response bytes and the query pointer are shared console memory. Their old
            // values are kept here and put back after the move, so code that runs later does not
            // see this move's settings.
            uint8_t old_floor = kalvo::read_u8(rdram, k_move_class + 6), old_actors = kalvo::read_u8(rdram, k_move_class + 4);
            uint32_t old_query = kalvo::read_u32(rdram, k_current_query);
            kalvo::write_u8(rdram, k_move_class + 6, floor);
            kalvo::write_u8(rdram, k_move_class + 4, actors);
            kalvo::write_u32(rdram, k_current_query, move_query);
            // Taken before the new arguments are set, which overwrites these registers. The
            // coordinates pass through as raw words, without conversion.
            uint32_t x = static_cast<uint32_t>(ctx->r5), y = static_cast<uint32_t>(ctx->r6), z = static_cast<uint32_t>(ctx->r7);
            // The fifth argument goes to the stack at sp + 0x10. Without a frame of its own, it
            // would overwrite the caller's word there, the position address.
            kalvo::open_frame(ctx, 0x20);
            kalvo::set_arg_u32(rdram, ctx, 0, move_copy);
            kalvo::set_arg_u32(rdram, ctx, 1, x);
            kalvo::set_arg_u32(rdram, ctx, 2, y);
            kalvo::set_arg_u32(rdram, ctx, 3, z);
            kalvo::set_arg_u32(rdram, ctx, 4, k_move_class);
            game::coll_move(rdram, ctx);
            kalvo::close_frame(ctx, 0x20);
            // The caller gets back only the moved position (words 4, 8 and 12 of the copy) and the
            // word at 0x10; other changes the move makes to the copy do not reach the real record.
            for (uint32_t i = 0; i < 12; i += 4) kalvo::write_u32(rdram, position + i, kalvo::read_u32(rdram, move_copy + 4 + i));
            kalvo::write_u32(rdram, tri, kalvo::read_u32(rdram, move_copy + 0x10));
            kalvo::write_u8(rdram, k_move_class + 6, old_floor);
            kalvo::write_u8(rdram, k_move_class + 4, old_actors);
            kalvo::write_u32(rdram, k_current_query, old_query);
        });
    // a0 is the address that receives the four aim floats, which is why it is left out of the
    // shown values.
    fakes.fake("proj_aim_at_nearest_char").args({"", "record", "x", "y"}).then([this](uint8_t* rdram, kalvo_context* ctx) {
        for (uint32_t i = 0; i < 4; ++i) kalvo::write_f32(rdram, static_cast<uint32_t>(ctx->r4) + 4 * i, aim[i]);
    });
    fakes.fake("actor_height").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) { ctx->f0.fl = height; });
    fakes.fake("class_flags_0080").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
        uint32_t a = static_cast<uint32_t>(ctx->r4);
        ctx->r2 = std::find(flags_0080.begin(), flags_0080.end(), a) != flags_0080.end() ? 1 : 0;
    });
    fakes.fake("class_flags_0200").args({"actor"}).then([this](uint8_t*, kalvo_context* ctx) {
        uint32_t a = static_cast<uint32_t>(ctx->r4);
        ctx->r2 = std::find(flags_0200.begin(), flags_0200.end(), a) != flags_0200.end() ? 1 : 0;
    });
    // No answer is set for this fake, so v0 keeps whatever it held before the call.
    fakes.fake("actor_broadcast_event")
        .args({"sender", "object", "event", "to"})
        .stack(0x10, "x")
        .stack(0x14, "y")
        .stack(0x18, "z")
        .stack(0x1C, "arg 1")
        .stack(0x20, "arg 2");
    fakes.fake("player_enter_knockdown").args({"character"});
    fakes.fake("snd_play").args({"sound", "x", "y", "z"}).stack(0x10, "position").stack(0x14, "owner").returns(0);
    fakes.fake("color_from_hue").args({"shift"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        colour_out(rdram, ctx, colour_hue(static_cast<int32_t>(ctx->r4), colour_in(ctx)));
    });
    fakes.fake("color_toward_max_percent").args({"percent"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        colour_out(rdram, ctx, colour_white(static_cast<int32_t>(ctx->r4), colour_in(ctx)));
    });
    fakes.fake("color_darken_percent").args({"percent"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        colour_out(rdram, ctx, colour_dark(static_cast<int32_t>(ctx->r4), colour_in(ctx)));
    });
    fakes.fake("tex_level_entry").args({"out", "index"}).then([](uint8_t* rdram, kalvo_context* ctx) {
        uint32_t out = static_cast<uint32_t>(ctx->r4), index = static_cast<uint32_t>(ctx->r5);
        // Makes each index recognisable in the output: index 3 gives the address 0x80480300 and
        // the second word 0x43.
        kalvo::write_u32(rdram, out, texture_bank + 0x100 * index);
        kalvo::write_u32(rdram, out + 4, 0x40 + index);
    });
    fakes.fake("fx_spawn_attached").args({"system", "object", "template"});
    fakes.fake("fx_update_for_owner").args({"system", "object"});
    fakes.fake("repel_take_for_entry").args({"pool", "entry"}).then([this](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u32(ctx, repeller);
    });
    fakes.fake("obj_list_unlink").args({"pool", "record"});
    // A plain seam rather than a fake, so clock readings do not appear among the logged calls. The
    // reading is returned before the clock moves: with now = 100 and step = 5, two calls give 100
    // and 105. With step 0 the time stands still.
    m_clock = std::make_unique<ScopedSeam>("vornic::osGetTime_kalvo", [this](uint8_t*, kalvo_context* ctx) {
        kalvo::set_result_u64(ctx, now);
        now += step;
    });
}

ObjectServices::~ObjectServices() = default;

}  // namespace fh_test
