// Backdrop widening: a backdrop the game draws as a row of identical tiles (one
// small display list called many times, each after loading its own model-view
// matrix) spans about the console's 4:3 picture. In a wider window the sides
// would stay empty, so before a graphics task is interpreted the row is repeated
// to the left and right: each tile's call is redirected to a generated list that
// draws the tile again at shifted positions. The generated lists and their
// matrices live in the backdrop area of console memory (kalvo::memory_map).
//
// Graphics thread only; the game does not touch a submitted list until the
// task's completion message.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fh::renderer {

using ConsoleMatrix = std::array<float, 16>;

// True for the game's own 8 MiB, 0x80000000-0x807FFFFF: the only addresses the
// scans follow or read matrices from.
bool in_game_memory(uint32_t address);
// The console's fixed-point 4x4 matrix at `address` (sixteen signed integer
// halves, then sixteen fraction halves), as value = integer + fraction / 65536.
// The address must lie in game memory.
ConsoleMatrix read_console_matrix(uint8_t* rdram, uint32_t address);
// Normalised x of a point under a row-vector projection matrix: clip x / clip w,
// or 1000 when clip w is 1 or less.
float project_to_ndc_x(const ConsoleMatrix& m, float x, float y, float z);

struct BackdropCandidate {
    uint32_t command_index;
    uint32_t target;          // the drawn display list
    uint32_t matrix_command;  // first word of the matrix command before the call
    uint32_t matrix_address;
    uint32_t projection_index;
    float x, y, z;            // translation of the tile's matrix
    float position;           // along the row
};

class BackdropWidener {
public:
    // `next_list` is where generation starts; it must lie in the backdrop area.
    explicit BackdropWidener(uint32_t next_list);

    // Rewrites the list at `list` in place for a window `aspect_factor` times as
    // wide as 4:3 (the caller only asks for factors above 1.001).
    void widen(uint8_t* rdram, uint32_t list, float aspect_factor);

    // Console address the next generated list goes to.
    uint32_t next_list() const { return m_bump; }

private:
    void scan(uint8_t* rdram, uint32_t list);
    void widen_group(uint8_t* rdram, uint32_t list, float widened_aspect);
    bool place_columns(float& first, float& spacing, uint32_t& columns);

    // Kept between tasks so that steady state allocates nothing.
    std::vector<ConsoleMatrix> m_projections;
    std::vector<BackdropCandidate> m_candidates;
    std::vector<bool> m_taken;
    std::vector<BackdropCandidate> m_group;
    std::vector<float> m_positions;
    std::vector<uint32_t> m_fixed;  // the group's shifted translations, 16.16
    uint32_t m_bump;
};

// The program's widener (graphics thread): generation starts at the backdrop
// area's start and keeps its place from task to task.
void widen_backdrop(uint8_t* rdram, uint32_t list, float aspect_factor);

}  // namespace fh::renderer
