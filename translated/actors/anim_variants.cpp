// The animation-variant callbacks that state rows name in their animation word:
// each picks an animation from one candidate table of the game's data, keeping
// the candidates whose mask shares a bit with a mask of the actor's class
// record, and three choosers that pick among three of them with equal weights.
// A member that reads its mask for classes 1 and 12 alone reads 0 for any other
// class (and for an actor without a class record), so it answers the table's
// first id.
#include "actors/actors.h"
#include "actors/drawing_records.h"
#include "kernel/calls.h"

namespace game {

namespace {
using kalvo::read_s16;
using kalvo::read_u16;
using kalvo::read_u32;
using kernel::call;

// Which class records a member reads its mask from, and how wide it is.
enum class Mask {
    u16_1_12,  // u16, classes 1 and 12 only
    u16_any,   // u16, whatever the class
    s16_any,   // s16 sign-extended, whatever the class
};

bool class_1_or_12(int32_t id) { return id == 1 || id == 12; }

uint32_t mask_of(uint8_t* rdram, uint32_t a, uint32_t field, Mask kind) {
    const int32_t id = actor_class_id(rdram, a);
    if (id == -1 || (kind == Mask::u16_1_12 && !class_1_or_12(id))) return 0;
    const uint32_t c = read_u32(rdram, a + actor::class_record);
    if (kind == Mask::s16_any) return static_cast<uint32_t>(static_cast<int32_t>(read_s16(rdram, c + field)));
    return read_u16(rdram, c + field);
}

// The member's answer: actor_pick_anim_from_table over its table with its mask,
// the behaviour record passed on as received.
void pick(uint8_t* rdram, kalvo_context* ctx, uint32_t table, uint32_t mask) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    call(actor_pick_anim_from_table, rdram, ctx, {a, b, table, mask});
}
void pick_by_mask(uint8_t* rdram, kalvo_context* ctx, uint32_t table, uint32_t field, Mask kind) {
    pick(rdram, ctx, table, mask_of(rdram, U32(ctx->r4), field, kind));
}

// The type whose member answers fixed ids, and the second-flags bit that chooses.
constexpr uint16_t k_fixed_type = 1017;
constexpr uint32_t k_fixed_choice = 0x4;
constexpr uint32_t k_fixed_set = 2011, k_fixed_clear = 2010;
// Bits a member sets in the class's mask before it uses it.
constexpr uint16_t k_forced_bits = 0x7;
// A chooser's weight per member, and the gate of the gated chooser: the low five
// bits of the member's own mask.
constexpr uint32_t k_weight = 10;
constexpr uint16_t k_gate_bits = 0x1F;

// The pick among three member results; a gate of false leaves that member out.
void choose_among(uint8_t* rdram, kalvo_context* ctx, const kalvo_func (&members)[3], const bool (&gates)[3]) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    const uint32_t sp = kalvo::open_frame(ctx, 0x18 + wrand_list::size + 4);
    const uint32_t list = sp + 0x18;
    call(wrand_clear, rdram, ctx, {list});
    for (int i = 0; i < 3; ++i) {
        if (!gates[i]) continue;
        const uint32_t id = call(members[i], rdram, ctx, {a, b}) & 0xFFFF;
        call(wrand_add, rdram, ctx, {list, id, k_weight});
    }
    const int32_t id = static_cast<int16_t>(call(wrand_pick, rdram, ctx, {list}));
    kalvo::close_frame(ctx, 0x18 + wrand_list::size + 4);
    kalvo::set_result_s32(ctx, id);
}
}  // namespace

// Every member: a0=actor a1=behaviour record -> v0=the animation id to play.
void func_00242688(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE570, 0x58, Mask::u16_1_12); }

// func_002426D0: the class's mask at +0x58 with bits 0x7 set, stored back so every
// actor of the class sees them; read whatever the class.
void func_002426D0(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), c = read_u32(rdram, a + actor::class_record);
    uint16_t mask = k_forced_bits;
    if (c != 0) {
        mask = static_cast<uint16_t>(read_u16(rdram, c + class_rec::anim_mask_58) | k_forced_bits);
        kalvo::write_u16(rdram, c + class_rec::anim_mask_58, mask);
    }
    pick(rdram, ctx, 0x800AE570, mask);
}

void func_00242708(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE5A0, 0x58, Mask::u16_1_12); }
void func_00242750(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE5D0, 0x58, Mask::u16_1_12); }
void func_00242798(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE690, 0x72, Mask::s16_any); }
void func_002427C4(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE6C0, 0x72, Mask::s16_any); }
void func_002427F0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE6F0, 0x72, Mask::s16_any); }
void func_0024281C(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE720, 0x74, Mask::s16_any); }
void func_00242848(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE750, 0x74, Mask::s16_any); }
void func_00242874(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE780, 0x74, Mask::s16_any); }
void func_002428A0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE7B0, 0x5A, Mask::u16_any); }
void func_002428CC(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE840, 0x5A, Mask::u16_any); }
void func_002428F8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE8A0, 0x5A, Mask::u16_any); }

// func_00242924: an actor of type 1017 plays 2011 or 2010 by bit 0x4 of the
// behaviour's second flags, without a draw; others pick from their table.
void func_00242924(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4), b = U32(ctx->r5);
    if (read_u16(rdram, a + actor::type_code) == k_fixed_type) {
        const bool set = (read_u32(rdram, b + behaviour::second_flags) & k_fixed_choice) != 0;
        return kalvo::set_result_u32(ctx, set ? k_fixed_set : k_fixed_clear);
    }
    pick_by_mask(rdram, ctx, 0x800AE900, 0x5A, Mask::u16_1_12);
}

void func_00242998(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE990, 0x5A, Mask::u16_1_12); }
void func_002429E0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE9C0, 0x5A, Mask::u16_1_12); }
void func_00242A28(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AE9F0, 0x5A, Mask::u16_1_12); }
void func_00242A70(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEA80, 0x5A, Mask::u16_1_12); }
void func_00242AB8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEAB0, 0x5A, Mask::u16_1_12); }
void func_00242B00(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEAE0, 0x5A, Mask::u16_1_12); }
void func_00242B48(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEB18, 0x5A, Mask::u16_1_12); }
void func_00242B90(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEB48, 0x5A, Mask::u16_1_12); }

// actor_choose_among_three_gated 0x00242BD8  the members at 0x00242EE8, 0x00242FC0
// and 0x00243248, each only while the low five bits of its own mask (classes 1
// and 12) are not 0 -> v0=-1 when none is
void actor_choose_among_three_gated(uint8_t* rdram, kalvo_context* ctx) {
    const uint32_t a = U32(ctx->r4);
    static constexpr kalvo_func members[3] = {func_00242EE8, func_00242FC0, func_00243248};
    const bool gates[3] = {(mask_of(rdram, a, 0x5E, Mask::u16_1_12) & k_gate_bits) != 0,
                           (mask_of(rdram, a, 0x60, Mask::u16_1_12) & k_gate_bits) != 0,
                           (mask_of(rdram, a, 0x66, Mask::u16_1_12) & k_gate_bits) != 0};
    choose_among(rdram, ctx, members, gates);
}


// actor_choose_among_three 0x00242CC8  the members at 0x00242F30, 0x00243008 and 0x00243290
void actor_choose_among_three(uint8_t* rdram, kalvo_context* ctx) {
    static constexpr kalvo_func members[3] = {func_00242F30, func_00243008, func_00243290};
    choose_among(rdram, ctx, members, {true, true, true});
}


// actor_choose_among_three_b 0x00242D6C  the members at 0x00242F78, 0x00243050 and 0x002432D8
void actor_choose_among_three_b(uint8_t* rdram, kalvo_context* ctx) {
    static constexpr kalvo_func members[3] = {func_00242F78, func_00243050, func_002432D8};
    choose_among(rdram, ctx, members, {true, true, true});
}

void func_00242E10(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEB78, 0x68, Mask::u16_1_12); }
void func_00242E58(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEBA8, 0x68, Mask::u16_1_12); }
void func_00242EA0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEBD8, 0x68, Mask::u16_1_12); }
void func_00242EE8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEC08, 0x5E, Mask::u16_1_12); }
void func_00242F30(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEC38, 0x5E, Mask::u16_1_12); }
void func_00242F78(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEC68, 0x5E, Mask::u16_1_12); }
void func_00242FC0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEC98, 0x60, Mask::u16_1_12); }
void func_00243008(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AECC8, 0x60, Mask::u16_1_12); }
void func_00243050(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AECF8, 0x60, Mask::u16_1_12); }
void func_00243098(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AED28, 0x62, Mask::u16_1_12); }
void func_002430E0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AED58, 0x62, Mask::u16_1_12); }
void func_00243128(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AECF8, 0x60, Mask::u16_1_12); }
void func_00243170(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEDB8, 0x64, Mask::u16_1_12); }
void func_002431B8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEDE8, 0x64, Mask::u16_1_12); }
void func_00243200(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AECF8, 0x60, Mask::u16_1_12); }
void func_00243248(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEE48, 0x66, Mask::u16_1_12); }
void func_00243290(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEEA0, 0x66, Mask::u16_1_12); }
void func_002432D8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEED0, 0x66, Mask::u16_1_12); }
void func_00243320(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEF00, 0x6A, Mask::u16_1_12); }
void func_00243368(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEF30, 0x6A, Mask::u16_1_12); }
void func_002433B0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEF60, 0x6A, Mask::u16_1_12); }
void func_002433F8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEF90, 0x6C, Mask::u16_1_12); }
void func_00243440(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEFC0, 0x6C, Mask::u16_1_12); }
void func_00243488(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AEFF0, 0x6C, Mask::u16_1_12); }
void func_002434D0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF020, 0x6E, Mask::u16_1_12); }
void func_00243518(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF050, 0x6E, Mask::u16_1_12); }
void func_00243560(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF080, 0x6E, Mask::u16_1_12); }
void func_002435A8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF0B0, 0x70, Mask::u16_1_12); }
void func_002435F0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF0E0, 0x70, Mask::u16_1_12); }
void func_00243638(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF110, 0x70, Mask::u16_1_12); }
void func_00243680(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF140, 0x5C, Mask::u16_1_12); }
void func_002436C8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF170, 0x5C, Mask::u16_1_12); }
void func_00243710(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF1A0, 0x5C, Mask::u16_1_12); }
void func_00243758(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF1D0, 0x5C, Mask::u16_1_12); }
void func_002437A0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF200, 0x5C, Mask::u16_1_12); }
void func_002437E8(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF230, 0x5C, Mask::u16_1_12); }
void func_00243830(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF260, 0x5A, Mask::u16_1_12); }
void func_00243878(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF290, 0x5A, Mask::u16_1_12); }
void func_002438C0(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF2C0, 0x5A, Mask::u16_1_12); }
void func_00243908(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF2F0, 0x5A, Mask::u16_1_12); }
void func_00243950(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF320, 0x5A, Mask::u16_1_12); }
void func_00243998(uint8_t* rdram, kalvo_context* ctx) { pick_by_mask(rdram, ctx, 0x800AF350, 0x5A, Mask::u16_1_12); }

}  // namespace game
