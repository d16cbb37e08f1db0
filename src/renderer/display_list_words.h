// The few display-list commands the host reads or writes in the game's lists
// before the renderer interprets them. Commands are two 32-bit words; the
// command byte is the first word's top byte.
#pragma once

#include <cstdint>

namespace fh::renderer::dl {

constexpr uint32_t op_matrix = 0xDA;
constexpr uint32_t op_move_memory = 0xDC;
constexpr uint32_t op_display_list = 0xDE;
constexpr uint32_t op_end = 0xDF;
constexpr uint32_t op_full_sync = 0xE9;
constexpr uint32_t op_color_image = 0xFF;

// Matrix parameters in the first word: projection, load (else multiply), and
// set when the matrix is not pushed.
constexpr uint32_t matrix_projection = 4;
constexpr uint32_t matrix_load = 2;
constexpr uint32_t matrix_no_push = 1;

// A display-list command with any of these bits set is a branch: the list does
// not come back to the caller.
constexpr bool is_branch(uint32_t w0) { return (w0 & 0x00FF0000u) != 0; }

// Top-level scans of a game list stop after this many commands.
constexpr uint32_t scan_limit = 20000;

}  // namespace fh::renderer::dl
