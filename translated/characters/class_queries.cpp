// The class-record queries: how tall, wide and deep a placed record is, whether
// it casts a shadow, is solid or active, and what its class lets its movers do.
// Each looks at the record's class record (+0x14) and answers by class id; full
// actors (kind 1) add rules of their own. A record without a class record, or
// with a class id outside 0 to 14, answers 0 unless the query says otherwise.
#include "characters/characters.h"
#include "characters/services.h"
#include "kernel/kernel.h"

namespace game {

namespace {
using kalvo::read_f32;
using kalvo::read_u16;
using kalvo::read_u32;
using namespace services;

constexpr uint32_t k_type_7300_ratio = 0x800A7F1C;
constexpr uint32_t k_class8_small_height = 0x800A7F5C;
constexpr uint32_t k_class6_height = 0x800A7F60;
constexpr uint32_t k_class8_small_radius = 0x800A7FA4;
constexpr uint32_t k_box_radius_factor = 0x800A7FA8;
constexpr uint32_t k_shadow_fighter = 0x800A8048;
constexpr uint32_t k_shadow_square = 0x800A804C;
constexpr uint32_t k_shadow_class8_small = 0x800A8050;
constexpr uint32_t k_shadow_default = 0x800A8054;
constexpr uint16_t k_type_7300 = 7300;

uint32_t class_of(uint8_t* rdram, uint32_t r) { return read_u32(rdram, r + rec::class_record); }
uint32_t class_flags(uint8_t* rdram, uint32_t c) { return read_u32(rdram, c + cls::flags); }
bool fighter(int32_t id) { return id == 1 || id == 12; }
bool fighter_or_4(int32_t id) { return id == 1 || id == 4 || id == 12; }

void answer(kalvo_context* ctx, uint32_t v) { kalvo::set_result_u32(ctx, v); }
void answer_f(kalvo_context* ctx, float v) { kalvo::set_result_f32(ctx, v); }

// A mask query over the class flags (+0x14): the bit for the classes named,
// exactly 1 for class 11 when `class11` is set, 0 for the rest.
void class_flag_query(uint8_t* rdram, kalvo_context* ctx, uint32_t bit, bool with_4, bool class11) {
    int32_t id = class_id(rdram, arg(ctx, 0));
    uint32_t c = class_of(rdram, arg(ctx, 0));
    if (class11 && id == 11) return answer(ctx, 1);
    if (fighter(id) || (with_4 && id == 4)) return answer(ctx, class_flags(rdram, c) & bit);
    answer(ctx, 0);
}

// A mask query over the behaviour flags (+0x3C) of classes 1 and 12.
void behaviour_flag_query(uint8_t* rdram, kalvo_context* ctx, uint32_t bit, bool class11) {
    int32_t id = class_id(rdram, arg(ctx, 0));
    uint32_t c = class_of(rdram, arg(ctx, 0));
    if (class11 && id == 11) return answer(ctx, 1);
    answer(ctx, fighter(id) ? read_u32(rdram, c + cls::behaviour_flags) & bit : 0);
}

// The same as a truth value that a downed fighter always has; the health
// half-word is read whatever the record's kind.
void active_behaviour_query(uint8_t* rdram, kalvo_context* ctx, uint32_t bit, bool class11) {
    uint32_t r = arg(ctx, 0);
    int32_t id = class_id(rdram, r);
    if (class11 && id == 11) return answer(ctx, 1);
    if (!fighter(id)) return answer(ctx, 0);
    if (is_down(rdram, r)) return answer(ctx, 1);
    answer(ctx, (read_u32(rdram, class_of(rdram, r) + cls::behaviour_flags) & bit) != 0 ? 1 : 0);
}

float height_alt(uint8_t* rdram, uint32_t r) {
    int32_t id = class_id(rdram, r);
    uint32_t c = class_of(rdram, r);
    if (fighter_or_4(id)) return read_f32(rdram, c + 0x30);
    if (id == 11) return read_f32(rdram, c + 0x34);
    return 0.0f;
}
}  // namespace

// actor_is_solid 0x00227ED8  a0=record -> v0=non-zero when it is a solid body
void actor_is_solid(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), c = class_of(rdram, r);
    if (c == 0) return answer(ctx, 0);
    bool actor = is_actor(rdram, r);
    uint32_t flags = read_u32(rdram, r + rec::flags);
    bool active = actor && (flags & rec::active) != 0;
    switch (read_u32(rdram, c + cls::id)) {
        case 0: return answer(ctx, class_flags(rdram, c) & 0x2);
        case 1:
        case 12: {
            bool alive = actor && !is_down(rdram, r) && active && read_u32(rdram, r + rec::active_word) != 0;
            return answer(ctx, alive ? flags & rec::solid : 0);
        }
        case 2: return answer(ctx, actor ? flags & rec::solid : 0);
        case 4:
        case 5:
        case 7: return answer(ctx, active ? flags & rec::solid : 0);
        case 6:
        case 8:
        case 13: return answer(ctx, 1);
        case 10: return answer(ctx, active ? class_flags(rdram, c) & 0x1 : 0);
        case 11: return answer(ctx, actor ? 1 : 0);
        case 14: return answer(ctx, class_flags(rdram, c) & 0x1);
        default: return answer(ctx, 0);  // 3, 9 and ids above 14
    }
}

// actor_height 0x00227FEC  a0=record -> f0=its height (the height while down
// for a downed actor, and for a type-7300 actor below its share of health)
void actor_height(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), c = class_of(rdram, r);
    if (c == 0) return answer_f(ctx, 0.0f);
    if (is_actor(rdram, r)) {
        if (is_down(rdram, r)) return answer_f(ctx, height_alt(rdram, r));
        if (read_u16(rdram, r + rec::type_code) == k_type_7300) {
            float start = static_cast<float>(read_u16(rdram, r + rec::start_health));
            float health = static_cast<float>(read_u16(rdram, r + rec::health));
            if (start * read_f32(rdram, k_type_7300_ratio) > health) return answer_f(ctx, height_alt(rdram, r));
        }
    }
    switch (read_u32(rdram, c + cls::id)) {
        case 0:
        case 5:
        case 10:
        case 14: return answer_f(ctx, read_f32(rdram, c + 0x1C));
        case 1:
        case 4:
        case 12: return answer_f(ctx, read_f32(rdram, c + 0x2C));
        case 6: return answer_f(ctx, read_f32(rdram, k_class6_height));
        case 7: return answer_f(ctx, read_f32(rdram, c + 0x20));
        case 8:
            return answer_f(ctx, (class_flags(rdram, c) & 0x1) != 0 ? read_f32(rdram, k_class8_small_height)
                                                                     : read_f32(rdram, c + 0x1C));
        case 11: return answer_f(ctx, read_f32(rdram, c + 0x30));
        default: return answer_f(ctx, 0.0f);
    }
}

// actor_radius 0x00228120  a0=record -> f0=its radius, whatever its kind or health
void actor_radius(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = class_of(rdram, arg(ctx, 0));
    if (c == 0) return answer_f(ctx, 0.0f);
    switch (read_u32(rdram, c + cls::id)) {
        case 0:
        case 5:
        case 10:
        case 14: return answer_f(ctx, read_f32(rdram, c + 0x18));
        case 1:
        case 4:
        case 12: return answer_f(ctx, read_f32(rdram, c + 0x24));
        case 2: {
            if (read_u16(rdram, c + cls::shape) != 2) return answer_f(ctx, read_f32(rdram, c + 0x1C));
            float w = read_f32(rdram, c + 0x20), r = read_f32(rdram, c + 0x1C), d = read_f32(rdram, c + 0x28);
            float m = w > r ? w : r;
            m = d > m ? d : m;
            return answer_f(ctx, m * read_f32(rdram, k_box_radius_factor));
        }
        case 7: return answer_f(ctx, read_f32(rdram, c + 0x1C));
        case 8:
            return answer_f(ctx, (class_flags(rdram, c) & 0x1) != 0 ? read_f32(rdram, k_class8_small_radius)
                                                                     : read_f32(rdram, c + 0x18));
        case 11: return answer_f(ctx, read_f32(rdram, c + 0x28));
        default: return answer_f(ctx, 0.0f);
    }
}

// class_flags_* a0=record -> v0=the class flag bit (class 11 exactly 1 where it answers)
void class_flags_0020(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x20, true, false); }
void class_flags_0001(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x1, false, false); }
void class_flags_0002(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x2, false, false); }
void class_flags_0080(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x80, true, true); }
void class_flags_0100(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x100, true, true); }
void class_flags_0200(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x200, false, true); }
void class_flags_0010(uint8_t* rdram, kalvo_context* ctx) { class_flag_query(rdram, ctx, 0x10, true, false); }

// class_bflags_* a0=record -> v0=the behaviour flag bit of classes 1 and 12;
// class_active_bflags_* -> v0=1 for a downed fighter or when the bit is set
void class_bflags_0001(uint8_t* rdram, kalvo_context* ctx) { behaviour_flag_query(rdram, ctx, 0x1, true); }
void class_active_bflags_0002(uint8_t* rdram, kalvo_context* ctx) { active_behaviour_query(rdram, ctx, 0x2, true); }
void class_active_bflags_0004(uint8_t* rdram, kalvo_context* ctx) { active_behaviour_query(rdram, ctx, 0x4, false); }
void class_bflags_0008(uint8_t* rdram, kalvo_context* ctx) { behaviour_flag_query(rdram, ctx, 0x8, false); }
void class_active_bflags_0800(uint8_t* rdram, kalvo_context* ctx) { active_behaviour_query(rdram, ctx, 0x800, false); }
void class_bflags_1000(uint8_t* rdram, kalvo_context* ctx) { behaviour_flag_query(rdram, ctx, 0x1000, false); }
void class_active_bflags_0010(uint8_t* rdram, kalvo_context* ctx) { active_behaviour_query(rdram, ctx, 0x10, false); }
void class_bflags_0020(uint8_t* rdram, kalvo_context* ctx) { behaviour_flag_query(rdram, ctx, 0x20, false); }
void class_bflags_0200(uint8_t* rdram, kalvo_context* ctx) { behaviour_flag_query(rdram, ctx, 0x200, false); }
void class_bflags_0400(uint8_t* rdram, kalvo_context* ctx) { behaviour_flag_query(rdram, ctx, 0x400, false); }

// class_query_always 0x002292BC  -> v0=1
void class_query_always(uint8_t*, kalvo_context* ctx) { answer(ctx, 1); }

// actor_has_shadow 0x002292C4  a0=record -> v0=1 or 0; a character's actor is
// asked before its class record is read
void actor_has_shadow(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (is_actor(rdram, r) && of_character(rdram, r)) return answer(ctx, 1);
    int32_t id = class_id(rdram, r);
    answer(ctx, fighter(id) || id == 5 || id == 8 ? 1 : 0);
}

// actor_is_active 0x00229334  a0=record -> v0=1 or 0. A record without a class
// record answers 0.
void actor_is_active(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (!is_actor(rdram, r) || class_of(rdram, r) == 0) return answer(ctx, 0);
    if (!fighter(class_id(rdram, r))) return answer(ctx, 1);
    bool alive = !is_down(rdram, r) && (read_u32(rdram, r + rec::flags) & rec::active) != 0 &&
                 read_u32(rdram, r + rec::active_word) != 0;
    answer(ctx, alive ? 1 : 0);
}

// actor_has_shadow_alt 0x00229398  a0=record -> v0=1 or 0 (a character's actor: 0)
void actor_has_shadow_alt(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (is_actor(rdram, r) && of_character(rdram, r)) return answer(ctx, 0);
    int32_t id = class_id(rdram, r);
    answer(ctx, fighter(id) || id == 5 ? 1 : 0);
}

// class_hdr_flags_0004 0x00229410  a0=record -> v0=bit 2 of the header flags, any class
void class_hdr_flags_0004(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = class_of(rdram, arg(ctx, 0));
    answer(ctx, c == 0 ? 0 : (read_u32(rdram, c + cls::header_flags) >> 2) & 1);
}

// actor_shadow_size 0x00229434  a0=record -> f0=the size of its shadow
void actor_shadow_size(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t c = class_of(rdram, arg(ctx, 0));
    if (c == 0) return answer_f(ctx, 0.0f);
    switch (read_u32(rdram, c + cls::id)) {
        case 1:
        case 11:
        case 12: return answer_f(ctx, read_f32(rdram, k_shadow_fighter));
        case 2:
            return answer_f(ctx, read_u16(rdram, c + cls::shape) != 0 ? read_f32(rdram, c + 0x1C)
                                                                      : read_f32(rdram, k_shadow_square));
        case 5: return answer_f(ctx, read_f32(rdram, c + 0x18));
        case 8:
            return answer_f(ctx, (class_flags(rdram, c) & 0x1) != 0 ? read_f32(rdram, k_shadow_class8_small)
                                                                     : read_f32(rdram, c + 0x18));
        default: return answer_f(ctx, read_f32(rdram, k_shadow_default));
    }
}

// actor_height_alt 0x00229500  a0=record -> f0=its height while down
void actor_height_alt(uint8_t* rdram, kalvo_context* ctx) { answer_f(ctx, height_alt(rdram, arg(ctx, 0))); }

// actor_base_offset 0x0022957C  a0=record -> f0=how far its body starts above its
// position: an actor's own +0x74; other kinds of class 0 their class's +0x20.
// Another kind without a class record answers 0.
void actor_base_offset(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    if (is_actor(rdram, r)) return answer_f(ctx, read_f32(rdram, r + rec::body_offset));
    uint32_t c = class_of(rdram, r);
    answer_f(ctx, c != 0 && read_u32(rdram, c + cls::id) == 0 ? read_f32(rdram, c + 0x20) : 0.0f);
}

// actor_depth 0x002295C0  a0=record -> f0=its depth
void actor_depth(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0), c = class_of(rdram, r);
    int32_t id = class_id(rdram, r);
    if (fighter_or_4(id)) return answer_f(ctx, read_f32(rdram, c + 0x28));
    if (id == 5) return answer_f(ctx, read_f32(rdram, c + 0x18));
    if (id == 11) return answer_f(ctx, read_f32(rdram, c + 0x2C));
    answer_f(ctx, 0.0f);
}

// class_extra_param2 0x0022963C / class_extra_param 0x00229680  a0=record -> f0
void class_extra_param2(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    answer_f(ctx, fighter(class_id(rdram, r)) ? read_f32(rdram, class_of(rdram, r) + 0x40) : 0.0f);
}
void class_extra_param(uint8_t* rdram, kalvo_context* ctx) {
    uint32_t r = arg(ctx, 0);
    answer_f(ctx, fighter(class_id(rdram, r)) ? read_f32(rdram, class_of(rdram, r) + 0x34) : 0.0f);
}

}  // namespace game
