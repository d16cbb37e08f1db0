// The game's own maths: matrices, vectors and quaternions, angles and the table
// arccosine, random numbers, frame-time helpers and ground-plane line records.
// Every routine takes its arguments in the context's registers and the console
// stack, as the game calls it, and reads its constants from the game's data.
#pragma once

#include <cstdint>

#include "kalvo/runtime.h"

namespace game {

// ---- matrix_products.cpp: box transform, inverse, products, fixed-point conversion
KALVO_FUNC void mtx_transform_aabb(uint8_t* rdram, kalvo_context* ctx);  // 0x00210BA8
KALVO_FUNC void mtx_invert(uint8_t* rdram, kalvo_context* ctx);          // 0x00210CE0
KALVO_FUNC void mtx_mul_affine(uint8_t* rdram, kalvo_context* ctx);      // 0x002110F0
KALVO_FUNC void mtx_mul(uint8_t* rdram, kalvo_context* ctx);             // 0x00211368
KALVO_FUNC void mtx_f2l_offset(uint8_t* rdram, kalvo_context* ctx);      // 0x0021176C
KALVO_FUNC void mtx_f2l(uint8_t* rdram, kalvo_context* ctx);             // 0x002119DC

// ---- quaternion.cpp -------------------------------------------------------------
KALVO_FUNC void quat_slerp(uint8_t* rdram, kalvo_context* ctx);           // 0x00211C0C
KALVO_FUNC void quat_interp(uint8_t* rdram, kalvo_context* ctx);          // 0x00211E30
KALVO_FUNC void quat_from_direction(uint8_t* rdram, kalvo_context* ctx);  // 0x00212968
KALVO_FUNC void quat_mul(uint8_t* rdram, kalvo_context* ctx);             // 0x002150B0
KALVO_FUNC void quat_normalize(uint8_t* rdram, kalvo_context* ctx);       // 0x002151BC
KALVO_FUNC void mtx_from_quat(uint8_t* rdram, kalvo_context* ctx);        // 0x0021525C
KALVO_FUNC void quat_lerp(uint8_t* rdram, kalvo_context* ctx);            // 0x00215330
KALVO_FUNC void quat_turn_toward(uint8_t* rdram, kalvo_context* ctx);     // 0x00215398

// ---- vector.cpp: 3-vectors and random directions ---------------------------------
KALVO_FUNC void rand_vec3_near(uint8_t* rdram, kalvo_context* ctx);          // 0x00212148
KALVO_FUNC void rand_vec3_near_x(uint8_t* rdram, kalvo_context* ctx);        // 0x002123A8
KALVO_FUNC void rand_vec3_near_y(uint8_t* rdram, kalvo_context* ctx);        // 0x00212590
KALVO_FUNC void rand_vec3_near_z(uint8_t* rdram, kalvo_context* ctx);        // 0x0021277C
KALVO_FUNC void vec3_add(uint8_t* rdram, kalvo_context* ctx);                // 0x00213040
KALVO_FUNC void vec3_sub(uint8_t* rdram, kalvo_context* ctx);                // 0x00213074
KALVO_FUNC void vec3_scale(uint8_t* rdram, kalvo_context* ctx);              // 0x002130A8
KALVO_FUNC void vec3_lerp_to(uint8_t* rdram, kalvo_context* ctx);            // 0x002130D4
KALVO_FUNC void vec3_cross(uint8_t* rdram, kalvo_context* ctx);              // 0x00213124
KALVO_FUNC void vec3_normalize(uint8_t* rdram, kalvo_context* ctx);          // 0x00213188
KALVO_FUNC void vec3_point_at_height(uint8_t* rdram, kalvo_context* ctx);    // 0x00213210
KALVO_FUNC void vec3_reflect(uint8_t* rdram, kalvo_context* ctx);            // 0x0021328C
KALVO_FUNC void vec3_project_plane(uint8_t* rdram, kalvo_context* ctx);      // 0x00213320
KALVO_FUNC void vec3_project_on_normal(uint8_t* rdram, kalvo_context* ctx);  // 0x002133A8
KALVO_FUNC void vec3_slide_keep_speed(uint8_t* rdram, kalvo_context* ctx);   // 0x00213508
KALVO_FUNC void vec3_clamp_length(uint8_t* rdram, kalvo_context* ctx);       // 0x00213658
KALVO_FUNC void math_nop2(uint8_t* rdram, kalvo_context* ctx);               // 0x00213700
KALVO_FUNC void vec3_distance_sq(uint8_t* rdram, kalvo_context* ctx);        // 0x002137C8
KALVO_FUNC void vec3_distance(uint8_t* rdram, kalvo_context* ctx);           // 0x00213804
KALVO_FUNC void vec3_limit_length(uint8_t* rdram, kalvo_context* ctx);       // 0x00213854

// ---- angle.cpp: headings, wraps, differences and the table arccosine -------------
KALVO_FUNC void vec3_heading(uint8_t* rdram, kalvo_context* ctx);         // 0x00212BF8
KALVO_FUNC void math_angle_dist(uint8_t* rdram, kalvo_context* ctx);      // 0x00212D94
KALVO_FUNC void vec3_pitch(uint8_t* rdram, kalvo_context* ctx);           // 0x00213708
KALVO_FUNC void math_angle_lerp(uint8_t* rdram, kalvo_context* ctx);      // 0x00214EFC
KALVO_FUNC void math_angle_diff(uint8_t* rdram, kalvo_context* ctx);      // 0x00214FAC
KALVO_FUNC void math_wrap_angle(uint8_t* rdram, kalvo_context* ctx);      // 0x00215038
KALVO_FUNC void math_acosf(uint8_t* rdram, kalvo_context* ctx);           // 0x002155E8
KALVO_FUNC void math_wrap_angle_neg(uint8_t* rdram, kalvo_context* ctx);  // 0x00215944
KALVO_FUNC void math_angle_diff_neg(uint8_t* rdram, kalvo_context* ctx);  // 0x002159B4

// ---- matrix.cpp: builders, point transforms, in-place edits ----------------------
KALVO_FUNC void mtx_identity(uint8_t* rdram, kalvo_context* ctx);              // 0x002138E4
KALVO_FUNC void mtx_clamp(uint8_t* rdram, kalvo_context* ctx);                 // 0x00213934
KALVO_FUNC void mtx_mul_point(uint8_t* rdram, kalvo_context* ctx);             // 0x002139A4
KALVO_FUNC void mtx_mul_points(uint8_t* rdram, kalvo_context* ctx);            // 0x00213A50
KALVO_FUNC void mtx_project_point(uint8_t* rdram, kalvo_context* ctx);         // 0x00213B1C
KALVO_FUNC void mtx_mul_dir(uint8_t* rdram, kalvo_context* ctx);               // 0x00213C44
KALVO_FUNC void mtx_mul_dir_transposed(uint8_t* rdram, kalvo_context* ctx);    // 0x00213CD8
KALVO_FUNC void mtx_translation(uint8_t* rdram, kalvo_context* ctx);           // 0x00213D6C
KALVO_FUNC void mtx_scaling(uint8_t* rdram, kalvo_context* ctx);               // 0x00213DBC
KALVO_FUNC void mtx_rotate_axis(uint8_t* rdram, kalvo_context* ctx);           // 0x00213E0C
KALVO_FUNC void mtx_from_euler(uint8_t* rdram, kalvo_context* ctx);            // 0x00213F48
KALVO_FUNC void math_return_minus2(uint8_t* rdram, kalvo_context* ctx);        // 0x002140B0
KALVO_FUNC void mtx_copy(uint8_t* rdram, kalvo_context* ctx);                  // 0x002140C8
KALVO_FUNC void mtx_project_onto_height(uint8_t* rdram, kalvo_context* ctx);   // 0x0021414C
KALVO_FUNC void mtx_basis_from_dir(uint8_t* rdram, kalvo_context* ctx);        // 0x002141D8
KALVO_FUNC void mtx_get_translation(uint8_t* rdram, kalvo_context* ctx);       // 0x002142E8
KALVO_FUNC void mtx_get_scale(uint8_t* rdram, kalvo_context* ctx);             // 0x00214304
KALVO_FUNC void mtx_translate_local(uint8_t* rdram, kalvo_context* ctx);       // 0x002143CC
KALVO_FUNC void mtx_add_translation(uint8_t* rdram, kalvo_context* ctx);       // 0x00214460
KALVO_FUNC void mtx_scale_axes(uint8_t* rdram, kalvo_context* ctx);            // 0x00214494
KALVO_FUNC void mtx_scaled_copy(uint8_t* rdram, kalvo_context* ctx);           // 0x00214510
KALVO_FUNC void mtx_scale_columns(uint8_t* rdram, kalvo_context* ctx);         // 0x002145C0
KALVO_FUNC void mtx_rotate_x(uint8_t* rdram, kalvo_context* ctx);              // 0x00214660
KALVO_FUNC void mtx_rotate_y(uint8_t* rdram, kalvo_context* ctx);              // 0x002146EC
KALVO_FUNC void mtx_rotate_z(uint8_t* rdram, kalvo_context* ctx);              // 0x00214778
KALVO_FUNC void mtx_pre_rotate_x(uint8_t* rdram, kalvo_context* ctx);          // 0x00214808
KALVO_FUNC void mtx_post_rotate_x(uint8_t* rdram, kalvo_context* ctx);         // 0x002148D8
KALVO_FUNC void mtx_pre_rotate_y(uint8_t* rdram, kalvo_context* ctx);          // 0x002149DC
KALVO_FUNC void mtx_post_rotate_y(uint8_t* rdram, kalvo_context* ctx);         // 0x00214AB0
KALVO_FUNC void mtx_pre_rotate_z(uint8_t* rdram, kalvo_context* ctx);          // 0x00214BB0
KALVO_FUNC void mtx_post_rotate_z(uint8_t* rdram, kalvo_context* ctx);         // 0x00214C80
KALVO_FUNC void mtx_swap_rows_yz(uint8_t* rdram, kalvo_context* ctx);          // 0x00214D84
KALVO_FUNC void mtx_copy_swap_rows_yz(uint8_t* rdram, kalvo_context* ctx);     // 0x00214DB8
KALVO_FUNC void mtx_swap_columns_yz(uint8_t* rdram, kalvo_context* ctx);       // 0x00214E38
KALVO_FUNC void mtx_copy_swap_columns_yz(uint8_t* rdram, kalvo_context* ctx);  // 0x00214E7C

// ---- random.cpp: the two random streams -------------------------------------------
KALVO_FUNC void math_nop(uint8_t* rdram, kalvo_context* ctx);           // 0x002154C4
KALVO_FUNC void rand_seed(uint8_t* rdram, kalvo_context* ctx);          // 0x002154CC
KALVO_FUNC void rand_next(uint8_t* rdram, kalvo_context* ctx);          // 0x002154EC
KALVO_FUNC void rand_next_alt(uint8_t* rdram, kalvo_context* ctx);      // 0x00215534
KALVO_FUNC void rand_float_scaled(uint8_t* rdram, kalvo_context* ctx);  // 0x0021557C
KALVO_FUNC void rand_float_range(uint8_t* rdram, kalvo_context* ctx);   // 0x00215A90

// ---- frame_time.cpp: values moved by the length of the current frame ---------------
KALVO_FUNC void math_accelerate_clamped(uint8_t* rdram, kalvo_context* ctx);  // 0x002156AC
KALVO_FUNC void math_approach_zero(uint8_t* rdram, kalvo_context* ctx);       // 0x002157AC
KALVO_FUNC void math_approach(uint8_t* rdram, kalvo_context* ctx);            // 0x00215814
KALVO_FUNC void math_approach_ratio(uint8_t* rdram, kalvo_context* ctx);      // 0x0021587C
KALVO_FUNC void math_step_int_clamped(uint8_t* rdram, kalvo_context* ctx);    // 0x00215900
KALVO_FUNC void math_timer_countdown(uint8_t* rdram, kalvo_context* ctx);     // 0x00215B44

// ---- line_xz.cpp: line records in the ground plane --------------------------------
KALVO_FUNC void line_xz_init(uint8_t* rdram, kalvo_context* ctx);            // 0x00215B7C
KALVO_FUNC void line_xz_normalize_flat(uint8_t* rdram, kalvo_context* ctx);  // 0x00215BF4
KALVO_FUNC void line_xz_normalize(uint8_t* rdram, kalvo_context* ctx);       // 0x00215C7C
KALVO_FUNC void line_xz_intersect(uint8_t* rdram, kalvo_context* ctx);       // 0x00215D10
KALVO_FUNC void line_xz_side(uint8_t* rdram, kalvo_context* ctx);            // 0x00215D8C

}  // namespace game
