// World objects: the pool of 128 short-lived physical things (shots, thrown and
// dropped items, pickups, mines, debris) and the routines that make, place,
// orient and give them back. Every routine takes its arguments in the context's
// registers and the console stack, as the game calls it.
#pragma once

#include <cstdint>

#include "actors/actor_record.h"
#include "kalvo/runtime.h"

namespace game {

// ---- manager.cpp: the pool and its lists --------------------------------------------
KALVO_FUNC void obj_init_records(uint8_t* rdram, kalvo_context* ctx);         // 0x002538A8
KALVO_FUNC void obj_release_all_live(uint8_t* rdram, kalvo_context* ctx);     // 0x00253A78
KALVO_FUNC void obj_purge_temporary(uint8_t* rdram, kalvo_context* ctx);      // 0x00255ACC
KALVO_FUNC void obj_alloc_object_array(uint8_t* rdram, kalvo_context* ctx);   // 0x00256698
KALVO_FUNC void obj_release(uint8_t* rdram, kalvo_context* ctx);              // 0x002566E8
KALVO_FUNC void obj_reset_record(uint8_t* rdram, kalvo_context* ctx);         // 0x002567E0
KALVO_FUNC void obj_release_default(uint8_t* rdram, kalvo_context* ctx);      // 0x002567FC

// ---- from_object.cpp: spawning from an object, outcome rows, orientation ------------
KALVO_FUNC void obj_spawn_from_object(uint8_t* rdram, kalvo_context* ctx);           // 0x0024E608
KALVO_FUNC void obj_orient_matrix(uint8_t* rdram, kalvo_context* ctx);               // 0x002518BC
KALVO_FUNC void obj_spawn_at_scenery_hit(uint8_t* rdram, kalvo_context* ctx);        // 0x00256828
KALVO_FUNC void obj_spawn_at_triangle_hit(uint8_t* rdram, kalvo_context* ctx);       // 0x00256958
KALVO_FUNC void obj_spawn_at_triangle_hit_wall(uint8_t* rdram, kalvo_context* ctx);  // 0x00256A88
KALVO_FUNC void obj_spawn_at_landing_hit(uint8_t* rdram, kalvo_context* ctx);        // 0x00256BB8
KALVO_FUNC void obj_fire_expiry_outcome_alt(uint8_t* rdram, kalvo_context* ctx);     // 0x0025704C
KALVO_FUNC void obj_emit_each_frame(uint8_t* rdram, kalvo_context* ctx);             // 0x00257154
KALVO_FUNC void obj_fire_expiry_outcome(uint8_t* rdram, kalvo_context* ctx);         // 0x0025725C
KALVO_FUNC void obj_submerged(uint8_t* rdram, kalvo_context* ctx);                   // 0x00257364

// ---- transform.cpp: the display matrix -------------------------------------------------
KALVO_FUNC void obj_build_matrix(uint8_t* rdram, kalvo_context* ctx);  // 0x00251A18

// ---- spawner.cpp: objects from definitions ---------------------------------------------
KALVO_FUNC void obj_spawn_from_params(uint8_t* rdram, kalvo_context* ctx);  // 0x00253BC8

// ---- utilities.cpp: single steps, accessors, random numbers and the mine passes --------
KALVO_FUNC void obj_start_attachments(uint8_t* rdram, kalvo_context* ctx);     // 0x00256CFC
KALVO_FUNC void obj_stop_attachments(uint8_t* rdram, kalvo_context* ctx);      // 0x00256DA8
KALVO_FUNC void obj_apply_thrust(uint8_t* rdram, kalvo_context* ctx);          // 0x00256E14
KALVO_FUNC void obj_attach_to_hit_part(uint8_t* rdram, kalvo_context* ctx);    // 0x00256F34
KALVO_FUNC void obj_row_from_material(uint8_t* rdram, kalvo_context* ctx);     // 0x00257034
KALVO_FUNC void obj_below_flagged_level(uint8_t* rdram, kalvo_context* ctx);   // 0x002573F8
KALVO_FUNC void obj_distance_scale(uint8_t* rdram, kalvo_context* ctx);        // 0x00257480
KALVO_FUNC void obj_ensure_matrix(uint8_t* rdram, kalvo_context* ctx);         // 0x0025753C
KALVO_FUNC void obj_queue_model_draw(uint8_t* rdram, kalvo_context* ctx);      // 0x002575F0
KALVO_FUNC void rand_up_to(uint8_t* rdram, kalvo_context* ctx);                // 0x00257694
KALVO_FUNC void rand_float_up_to(uint8_t* rdram, kalvo_context* ctx);          // 0x002576F8
KALVO_FUNC void obj_sprite_offset_x(uint8_t* rdram, kalvo_context* ctx);       // 0x00257724
KALVO_FUNC void obj_sprite_offset_y(uint8_t* rdram, kalvo_context* ctx);       // 0x00257744
KALVO_FUNC void obj_remove_if_listed(uint8_t* rdram, kalvo_context* ctx);      // 0x00257764
KALVO_FUNC void obj_drop_to_floor(uint8_t* rdram, kalvo_context* ctx);         // 0x002577D4
KALVO_FUNC void obj_alloc(uint8_t* rdram, kalvo_context* ctx);                 // 0x00257910
KALVO_FUNC void obj_recycle_oldest(uint8_t* rdram, kalvo_context* ctx);        // 0x002579F4
KALVO_FUNC void obj_find_by_owner(uint8_t* rdram, kalvo_context* ctx);         // 0x00257A50
KALVO_FUNC void obj_add_to_draw_list(uint8_t* rdram, kalvo_context* ctx);      // 0x00257AD8
KALVO_FUNC void obj_mine_age_pass(uint8_t* rdram, kalvo_context* ctx);         // 0x00257B5C
KALVO_FUNC void obj_shock_mine_knockdown(uint8_t* rdram, kalvo_context* ctx);  // 0x00257CF4
KALVO_FUNC void obj_shock_mine_chain(uint8_t* rdram, kalvo_context* ctx);      // 0x00257DBC

// ---- drawing.cpp: objects in a camera view, sprites and ground shadows ----------------
KALVO_FUNC void obj_draw_shadow(uint8_t* rdram, kalvo_context* ctx);  // 0x002524A4
KALVO_FUNC void obj_draw_sprite(uint8_t* rdram, kalvo_context* ctx);  // 0x00252870
KALVO_FUNC void obj_draw_all(uint8_t* rdram, kalvo_context* ctx);     // 0x0025620C

// ---- handlers.cpp: outcomes of contacts and the trail --------------------------------
KALVO_FUNC void obj_hit_wall(uint8_t* rdram, kalvo_context* ctx);              // 0x002507AC
KALVO_FUNC void obj_hit_level_crossing(uint8_t* rdram, kalvo_context* ctx);    // 0x00250A18
KALVO_FUNC void obj_hit_floor(uint8_t* rdram, kalvo_context* ctx);             // 0x00250C50
KALVO_FUNC void obj_hit_upper_plane(uint8_t* rdram, kalvo_context* ctx);       // 0x00250EBC
KALVO_FUNC void obj_hit_record(uint8_t* rdram, kalvo_context* ctx);            // 0x00251100
KALVO_FUNC void obj_hit_record_push(uint8_t* rdram, kalvo_context* ctx);       // 0x00251544
KALVO_FUNC void obj_hit_record_keep_mode(uint8_t* rdram, kalvo_context* ctx);  // 0x00251700
KALVO_FUNC void obj_emit_trail(uint8_t* rdram, kalvo_context* ctx);            // 0x00253710

// ---- motion.cpp: the velocity an object moves with -------------------------------------
KALVO_FUNC void obj_sway(uint8_t* rdram, kalvo_context* ctx);         // 0x0024E8E8
KALVO_FUNC void obj_kind_motion(uint8_t* rdram, kalvo_context* ctx);  // 0x0024EB94

// ---- update.cpp: the frame of every object ---------------------------------------------
KALVO_FUNC void obj_update_one(uint8_t* rdram, kalvo_context* ctx);      // 0x0024F390
KALVO_FUNC void obj_mine_proximity(uint8_t* rdram, kalvo_context* ctx);  // 0x002556B0
KALVO_FUNC void obj_shock_mines(uint8_t* rdram, kalvo_context* ctx);     // 0x0025582C
KALVO_FUNC void obj_update_all(uint8_t* rdram, kalvo_context* ctx);      // 0x00255C1C

namespace objects {

inline constexpr uint32_t object_manager = 0x800C40FC;
inline constexpr uint32_t object_sprite_record = 0x800E6C48;
inline constexpr uint32_t pool_size = 128;

// object_manager fields.
namespace manager {
inline constexpr uint32_t array_block = 0x00;
inline constexpr uint32_t records = 0x04;
inline constexpr uint32_t free_list = 0x08;
inline constexpr uint32_t draw_list = 0x1C;
inline constexpr uint32_t categories = 0x30;  // three list headers of 20 bytes
inline constexpr uint32_t list_size = 0x14;
inline constexpr uint32_t definitions = 0x6C;
}  // namespace manager

// object_record fields (504 bytes).
namespace obj {
inline constexpr uint32_t type = 0x000;
inline constexpr uint32_t kind = 0x002;  // u16 definition id
inline constexpr uint32_t position = 0x004;
inline constexpr uint32_t floor_tri = 0x010;
inline constexpr uint32_t sprite = 0x014;
inline constexpr uint32_t velocity = 0x018;
inline constexpr uint32_t local_position = 0x034;
inline constexpr uint32_t flags = 0x040;
inline constexpr uint32_t matrices = 0x048;  // two fixed-point matrices by dl_parity
inline constexpr uint32_t lights = 0x0C8;    // two 24-byte light vector pairs by dl_parity
inline constexpr uint32_t definition = 0x0F8;
inline constexpr uint32_t texture = 0x0FC;  // address, size
inline constexpr uint32_t owner = 0x104;
inline constexpr uint32_t source = 0x108;
inline constexpr uint32_t counted = 0x10C;
inline constexpr uint32_t target = 0x110;
inline constexpr uint32_t repeller = 0x114;
inline constexpr uint32_t age = 0x118;
inline constexpr uint32_t anim_frame = 0x11C;
inline constexpr uint32_t anim_rate = 0x120;
inline constexpr uint32_t lifetime = 0x124;  // s16
inline constexpr uint32_t tex_frame = 0x126;
inline constexpr uint32_t random_frame = 0x127;
inline constexpr uint32_t size = 0x128;  // width factor, height factor, overall scale
inline constexpr uint32_t height_factor = 0x12C;
inline constexpr uint32_t scale = 0x130;
inline constexpr uint32_t size_rates = 0x134;
inline constexpr uint32_t update_start = 0x140;
inline constexpr uint32_t heading = 0x14C;
inline constexpr uint32_t angles = 0x158;
inline constexpr uint32_t spin = 0x164;
inline constexpr uint32_t alpha = 0x170;
inline constexpr uint32_t sway_phase_1 = 0x174;
inline constexpr uint32_t sway_phase_2 = 0x178;
inline constexpr uint32_t sway_rate_1 = 0x17C;
inline constexpr uint32_t sway_rate_2 = 0x180;
inline constexpr uint32_t sway_amplitude_1 = 0x184;
inline constexpr uint32_t sway_amplitude_2 = 0x188;
inline constexpr uint32_t coll_class = 0x18C;  // 28 bytes
inline constexpr uint32_t coll_flags = 0x18C;
inline constexpr uint32_t actor_response = 0x190;
inline constexpr uint32_t wall_response = 0x191;
inline constexpr uint32_t floor_response = 0x192;
inline constexpr uint32_t gravity = 0x194;
inline constexpr uint32_t floor_friction = 0x19C;
inline constexpr uint32_t mode = 0x1A8;  // s8
inline constexpr uint32_t node = 0x1A9;
inline constexpr uint32_t colour_1 = 0x1AA;
inline constexpr uint32_t colour_2 = 0x1AD;
inline constexpr uint32_t alpha_multiplier = 0x1B0;
inline constexpr uint32_t effects = 0x1B1;
inline constexpr uint32_t spawn_byte = 0x1B2;
inline constexpr uint32_t flight_phase = 0x1B4;
inline constexpr uint32_t triggered = 0x1B8;
inline constexpr uint32_t spread_time = 0x1BC;
inline constexpr uint32_t beep_stamp = 0x1C0;  // u64
inline constexpr uint32_t stamp = 0x1C8;       // u64
inline constexpr uint32_t launch = 0x1D0;
inline constexpr uint32_t source_distance = 0x1DC;
inline constexpr uint32_t prev = 0x1E0;
inline constexpr uint32_t next = 0x1E4;
inline constexpr uint32_t draw_prev = 0x1E8;
inline constexpr uint32_t draw_next = 0x1EC;
inline constexpr uint32_t word_1f0 = 0x1F0;
inline constexpr uint32_t record_size = 504;
inline constexpr uint8_t type_object = 2;
}  // namespace obj

// Object flags (+0x40).
namespace flag {
inline constexpr uint32_t crossed = 0x2;
inline constexpr uint32_t live = 0x100;
inline constexpr uint32_t touched_floor = 0x200;
inline constexpr uint32_t touched_wall = 0x400;
inline constexpr uint32_t persistent = 0x800;
inline constexpr uint32_t taken = 0x1000;
inline constexpr uint32_t motionless = 0x2000;
inline constexpr uint32_t no_trail = 0x8000;
inline constexpr uint32_t attached = 0x10000;
inline constexpr uint32_t settling = 0x20000;
inline constexpr uint32_t geometry_bit = 0x40000;
inline constexpr uint32_t matrix_built = 0x80000;
inline constexpr uint32_t silent = 0x100000;
inline constexpr uint32_t source_frame = 0x200000;
inline constexpr uint32_t on_floor = 0x400000;
}  // namespace flag

// Flags of an object's own coll_class record (+0x18C).
namespace coll_flag {
inline constexpr uint32_t wall_stop = 0x100000;
inline constexpr uint32_t never_grounded = 0x200000;
}  // namespace coll_flag

// object_definition fields (56 bytes).
namespace def {
inline constexpr uint32_t flags = 0x00;
inline constexpr uint32_t texture = 0x04;   // s16
inline constexpr uint32_t effect = 0x06;    // s8, -1 none
inline constexpr uint32_t repeller = 0x07;  // s8, -1 none
inline constexpr uint32_t texture_animation = 0x08;  // s8 mode
inline constexpr uint32_t actor_response = 0x09;
inline constexpr uint32_t wall_response = 0x0A;
inline constexpr uint32_t floor_response = 0x0B;
inline constexpr uint32_t sound = 0x0C;  // s16
inline constexpr uint32_t model = 0x10;
inline constexpr uint32_t outcomes = 0x14;
inline constexpr uint32_t offset_ranges = 0x18;
inline constexpr uint32_t angle_ranges = 0x1C;
inline constexpr uint32_t size_ranges = 0x20;
inline constexpr uint32_t heading_ranges = 0x24;
inline constexpr uint32_t sway_ranges = 0x28;
inline constexpr uint32_t motion = 0x2C;
inline constexpr uint32_t colours = 0x30;
inline constexpr uint32_t behaviour = 0x34;
inline constexpr uint32_t size = 56;
}  // namespace def

// Definition flags.
namespace def_flag {
inline constexpr uint32_t random_frame = 0x2;
inline constexpr uint32_t first_wall_only = 0x800;
inline constexpr uint32_t growing = 0x1000;
inline constexpr uint32_t release_on_crossing = 0x20000;
inline constexpr uint32_t no_wall_outcome = 0x10000000;
inline constexpr uint32_t no_floor_outcome = 0x20000000;
inline constexpr uint32_t distance_scaled = 0x4;
inline constexpr uint32_t pivot = 0x8;
inline constexpr uint32_t query_direction = 0x10;
inline constexpr uint32_t inherit_velocity = 0x20;
inline constexpr uint32_t one_per_owner = 0x80;
inline constexpr uint32_t floor_snapping = 0x400;
inline constexpr uint32_t wall_stop = 0x800;
inline constexpr uint32_t draw_head = 0x2000;
inline constexpr uint32_t source_frame = 0x8000;
inline constexpr uint32_t aimed = 0x40000;
inline constexpr uint32_t farther_than = 0x200000;
inline constexpr uint32_t nearer_than = 0x400000;
inline constexpr uint32_t identity_frame = 0x1000000;
inline constexpr uint32_t never_grounded = 0x40000000;
}  // namespace def_flag

// object_behaviour_params fields.
namespace beh {
inline constexpr uint32_t lifetime = 0x00;        // s16
inline constexpr uint32_t lifetime_extra = 0x02;  // s16
inline constexpr uint32_t chance = 0x04;          // s8
inline constexpr uint32_t draw_mode = 0x05;       // s8
inline constexpr uint32_t count = 0x06;           // s8
inline constexpr uint32_t count_extra = 0x07;     // s8
inline constexpr uint32_t category = 0x08;
inline constexpr uint32_t anim_rate = 0x0B;    // s8
inline constexpr uint32_t trail = 0x0C;        // s8: copies left along each step
inline constexpr uint32_t start_delay = 0x0D;  // s8
inline constexpr uint32_t selector = 0x0E;     // s8
inline constexpr int8_t draw_never = 3;
}  // namespace beh

// The motion record's fields.
namespace motion {
inline constexpr uint32_t gravity = 0x00;  // packed range
inline constexpr uint32_t speed = 0x04;    // packed range
inline constexpr uint32_t restitution = 0x08;  // then friction, drag, drag below: u16 floats
inline constexpr uint32_t thrust = 0x10;       // u16 float
inline constexpr uint32_t speed_limit = 0x12;  // u16 float
}  // namespace motion

// spawn_params as the spawner sees them: the caller's stack words from sp + 0x10.
namespace params {
inline constexpr uint32_t target = 0x10;
inline constexpr uint32_t id = 0x14;
inline constexpr uint32_t velocity = 0x18;
inline constexpr uint32_t quat = 0x24;
inline constexpr uint32_t position = 0x34;
inline constexpr uint32_t position_y = 0x38;
inline constexpr uint32_t floor_tri = 0x40;
inline constexpr uint32_t mode = 0x44;
inline constexpr uint32_t flags = 0x48;
inline constexpr uint32_t word_4c = 0x4C;
inline constexpr uint32_t size = 0x50;
}  // namespace params

// Fields of actors, characters and camera views the object code reads.
// The actor fields the object code reads are the actor record's (actors/actor_record.h);
// an actor's owner character is its behaviour record's owner word.
inline constexpr uint32_t actor_owner_character = actor::behaviour + behaviour::owner;
namespace character {
inline constexpr uint32_t camera = 0xA54;
inline constexpr uint32_t health = 0xA74;   // s16
inline constexpr uint32_t ammunition = 0xA8C;  // s16 per slot
inline constexpr uint32_t weapon = 0xAA8;   // s16
inline constexpr uint32_t word_684 = 0x684;
inline constexpr uint32_t next = 0x159C;
}  // namespace character
namespace view {
inline constexpr uint32_t camera_to_world = 0x16C;
inline constexpr uint32_t angle_144 = 0x144;
inline constexpr uint32_t view_matrix = 0x22C;
inline constexpr uint32_t rotation = 0xEF0;
inline constexpr uint32_t yaw_rotation = 0xF30;
}  // namespace view

// Words of the game's state.
inline constexpr uint32_t first_character = 0x800CBE68;
inline constexpr uint32_t character_count = 0x800CBE78;
inline constexpr uint32_t view_count = 0x800CBF78;
inline constexpr uint32_t first_view = 0x800CBF68;
inline constexpr uint32_t fx_system = 0x800C4918;
inline constexpr uint32_t weapon_record = 0x800ACE90;
// The scratch matrix of the orientation modes and the sprite record's quarter turn.
inline constexpr uint32_t orient_scratch = 0x800E6C08;
inline constexpr uint32_t quarter_turn = 0x800E6D08;

// ---- outcome tables (from_object.cpp) ---------------------------------------------------
namespace outcome {
inline constexpr uint32_t rows = 14;
inline constexpr uint32_t spawns = 0x70;  // u16 per row, after the rows' argument pairs
inline constexpr uint32_t events = 0x8C;
inline constexpr uint32_t sounds = 0xA8;
// The game's event table: 8-byte rows, the flags word first.
inline constexpr uint32_t event_table = 0x800B0EA4;
inline constexpr uint32_t event_release = 0x1;    // the object goes back after a record hit
inline constexpr uint32_t event_broadcast = 0x2;  // sent from the object rather than the hit record
inline constexpr uint32_t event_every_hit = 0x4;  // row 5's event goes with every record hit
}  // namespace outcome
inline constexpr uint16_t no_outcome = 0xFFFF;
struct OutcomeRow {
    uint16_t event = no_outcome, spawn = no_outcome, sound = no_outcome;
    uint32_t arg_1 = 0, arg_2 = 0;
};
// Row `row` of the object's outcome table: nothing to fire without a table or
// for a row past its 14.
OutcomeRow outcome_row(uint8_t* rdram, uint32_t o, uint32_t row);
// The flags word of an event of the game's event table.
uint32_t event_flags(uint8_t* rdram, uint16_t event);
// Sends an outcome's event (a0 the sender, a1 the object) at a position with its argument pair.
void send_event(uint8_t* rdram, kalvo_context* ctx, uint32_t sender, uint32_t o, uint16_t event, uint32_t position,
                uint32_t arg_1, uint32_t arg_2);
// Plays an outcome's sound (a signed id) at a position.
void play_sound_at(uint8_t* rdram, kalvo_context* ctx, uint16_t sound, uint32_t position);
// Where an object's spawns take their direction from: the last move's velocity
// for definitions that ask for it, else the object's own.
uint32_t spawn_direction(uint8_t* rdram, uint32_t o);
// The flags of a spawn at a contact: the object's silent and crossed bits, and 1.
uint32_t contact_spawn_flags(uint8_t* rdram, uint32_t o);
// A spawn request from an object through the spawner: the direction (3 floats
// at `direction`) and its quaternion, the position, floor triangle, mode and
// flags given, the object's target, source and counted reference; returns the
// number of objects made.
uint32_t spawn_request(uint8_t* rdram, kalvo_context* ctx, uint32_t o, uint32_t id, uint32_t direction,
                       uint32_t position, uint32_t tri, uint32_t mode, uint32_t flags, uint32_t word_4c);

// ---- the mine passes (utilities.cpp), with the range and time constants of their caller
// Young armed proximity mines look for someone near; older ones expire.
void mine_age_pass(uint8_t* rdram, kalvo_context* ctx, uint32_t manager, uint32_t array, int32_t count,
                   uint32_t scale_at, uint32_t limit_at);
// Every living character in range but the one who laid the mine is knocked down and triggers it.
void shock_knockdown(uint8_t* rdram, kalvo_context* ctx, uint32_t mine, uint32_t range_at);
// Armed mines of the array in range of a triggered one trigger too.
void shock_chain(uint8_t* rdram, kalvo_context* ctx, uint32_t mine, uint32_t array, int32_t count, uint32_t range_at);

// ---- the pickup table (update.cpp) -------------------------------------------------------
// Offers an object to a character through the rows of the pickup table for its
// kind; true when a row's handler took it.
bool offer_pickup(uint8_t* rdram, kalvo_context* ctx, uint32_t character, uint32_t o);

// ---- steps the object files share (shared.cpp) -----------------------------------------
// A character list longer than this is damaged; its walks stop there.
inline constexpr uint32_t max_characters = 256;
// The header of a category list; a category past the three lists counts as the last one.
inline uint32_t category_list(uint32_t m, uint32_t category) {
    return m + manager::categories + manager::list_size * (category > 2 ? 2 : category);
}
// The float matrix an actor's whole body is placed by: the camera-to-world matrix
// of its owner character's view when it belongs to a character and both exist,
// else its world matrix.
uint32_t body_frame(uint8_t* rdram, uint32_t actor);
// The owner character of a record: an actor's +0x1CC, or the actor itself when
// that word is 0; none (0) for any other record.
uint32_t owner_character_of(uint8_t* rdram, uint32_t record);
// Reads the console clock into the 64-bit stamp at `at` (high word first).
void stamp_time(uint8_t* rdram, kalvo_context* ctx, uint32_t at);
// Microseconds since a stamp as the game's float: ticks x 64 / 3000 in unsigned
// 64-bit arithmetic, converted as an unsigned value.
float micros_since(uint8_t* rdram, kalvo_context* ctx, uint64_t now, uint32_t stamp);
// Attaches an object to the actor part or body matrix M (float, console address):
// local position = the default query's hit position through M's inverse, local
// direction = its post-move velocity through the inverse's rotation, normalised
// (and normalised before too when asked); sets the attached flag.
// The hit position and velocity are those of `query` (the default record unless given).
void attach_local(uint8_t* rdram, kalvo_context* ctx, uint32_t object, uint32_t m, bool normalise_first,
                  uint32_t local_position, uint32_t local_direction, uint32_t query = 0x800EA4C8);
// Attaches an object to the part of the actor the default query hit (part index
// and actor from the query), through a float node matrix built at `scratch`.
// An actor without node matrices, a negative part or no hit actor takes the
// whole body of `body` instead (part 0xFF; its direction normalised first only
// when asked), since there is no node matrix to read. The object's target
// becomes the actor it follows. False, and nothing attached, without either actor.
bool attach_to_hit_part(uint8_t* rdram, kalvo_context* ctx, uint32_t object, uint32_t body, bool normalise_body_first,
                        uint32_t scratch, uint32_t local_position, uint32_t local_direction);
// Sets an object down to settle on a floor, the part the drop and the ammunition
// mine's spawn share: attached flag off, settling on, age 0, this lifetime and
// mode, +0x150 and the velocity 0, the floor triangle, no never-grounded move
// flag, and the gravity at `gravity_at` while it is at or above that floor (else 0).
void settle(uint8_t* rdram, kalvo_context* ctx, uint32_t object, uint32_t floor_tri, int16_t lifetime, int8_t mode,
            uint32_t gravity_at);
// The lifetime of a settling object: its animation rate times the float at `at`,
// truncated by the checked conversion.
int16_t settle_lifetime(uint8_t* rdram, uint32_t object, uint32_t at);
// Ends the game when the object array cannot be had.
[[noreturn]] void array_exhausted(uint32_t bytes);

}  // namespace objects

}  // namespace game
