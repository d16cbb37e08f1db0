/*
 * Repeats a row of identical tiles to both sides by redirecting the calls that draw it. widen()
 * has scan() collect the calls and projections of one list, groups the calls by target and passes
 * each large group to widen_group(). That checks the tiles form a straight row, gets the column
 * spacing from place_columns() and projects the row's ends to choose one to three copies per side.
 * A group is written only after passing every test, so a refused one leaves console memory
 * untouched. Generated lists are placed at m_bump, which moves through the backdrop area and wraps
 * to its start.
 */
#include "renderer/backdrop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kalvo/memory_map.h"
#include "kalvo/runtime.h"
#include "renderer/display_list_words.h"

namespace fh::renderer {

namespace {

namespace map = kalvo::memory_map;

// Fewer draws of one list than this are no backdrop row.
constexpr size_t min_tiles = 40;
// Fewer columns than this say too little about the spacing; more than max_columns is taken as
// something other than a backdrop.
constexpr uint32_t min_columns = 4;
constexpr uint32_t max_columns = 64;
// Matrices of one row differ by their translation only, up to rounding.
constexpr float same_matrix = 0.002f;
// Tiles must lie this close to the row's line (console units).
constexpr float off_line = 1.0f;
constexpr float shortest_row = 4.0f;
// A little more than the window needs, so the outermost copies reach its edge.
constexpr float aspect_margin = 1.02f;
// The row's ends must project near the 4:3 picture's edges.
constexpr float nearest_edge = 0.6f;
constexpr float farthest_edge = 1.6f;
constexpr uint32_t max_copies = 3;

// Per redirected tile: its call, K pairs of (matrix, call) per side, the reload
// of its own matrix and the end; then 2K matrices of 64 bytes.
constexpr uint32_t commands_bytes(uint32_t copies) { return 24 + 32 * copies; }
// With one copy per side a tile takes 24 + 32 = 56 bytes of commands and 128 of matrices, 184 in
// all. With three it takes 120 + 384 = 504. The write loop in widen_group must emit exactly this
// much.
constexpr uint32_t tile_bytes(uint32_t copies) { return commands_bytes(copies) + 128 * copies; }

constexpr uint32_t area_bytes = map::backdrop_lists_end - map::backdrop_lists_begin;

// 16.16 of a translation, rounded to nearest with halves away from zero; false
// when it does not fit the matrix's 32 bits (it would be written wrapped).
bool to_fixed(float value, uint32_t& out) {
    // The work is done in double because a float cannot hold the largest int32_t exactly, which
    // would blur the range test. 1.5 gives 0x00018000 and -0.5 gives 0xFFFF8000, while 32768.0 is
    // one step too large and is refused.
    const double scaled = std::round(static_cast<double>(value) * 65536.0);
    if (!std::isfinite(scaled) || scaled < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        scaled > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return false;
    }
    out = static_cast<uint32_t>(static_cast<int32_t>(scaled));
    return true;
}

// Element i of a console matrix: integer half at +2i, fraction half at +32 + 2i.
void write_element(uint8_t* rdram, uint32_t matrix, uint32_t element, uint32_t fixed) {
    kalvo::write_u16(rdram, matrix + 2 * element, static_cast<uint16_t>(fixed >> 16));
    kalvo::write_u16(rdram, matrix + 32 + 2 * element, static_cast<uint16_t>(fixed));
}

}  // namespace

bool in_game_memory(uint32_t address) { return address >= map::game_ram_begin && address < map::game_ram_end; }

ConsoleMatrix read_console_matrix(uint8_t* rdram, uint32_t address) {
    ConsoleMatrix m;
    for (uint32_t i = 0; i < 16; ++i) {
        const int16_t integer = kalvo::read_s16(rdram, address + 2 * i);
        const uint16_t fraction = kalvo::read_u16(rdram, address + 32 + 2 * i);
        // Only the integer half is signed. -0.5 is stored as integer -1 and fraction 0x8000, which
        // adds up to -1 + 0.5.
        m[i] = static_cast<float>(integer) + static_cast<float>(fraction) / 65536.0f;
    }
    return m;
}

float project_to_ndc_x(const ConsoleMatrix& m, float x, float y, float z) {
    const float clip_x = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float clip_w = x * m[3] + y * m[7] + z * m[11] + m[15];
    // The test keeps points behind or very near the eye out of the division. 1000 lies far beyond
    // farthest_edge, so widen_group refuses a row with such an end.
    return clip_w > 1.0f ? clip_x / clip_w : 1000.0f;
}

BackdropWidener::BackdropWidener(uint32_t next_list) : m_bump(next_list) {}

void BackdropWidener::widen(uint8_t* rdram, uint32_t list, float aspect_factor) {
    m_projections.clear();
    m_candidates.clear();
    if (!in_game_memory(list)) return;
    scan(rdram, list);
    if (m_candidates.size() < min_tiles) return;
    // The 4:3 picture spans -1 to 1, so this is the x to be filled on each side. A 16:9 window has
    // a factor of 4/3 and gives about 1.36.
    const float widened = aspect_factor * aspect_margin;

    m_taken.assign(m_candidates.size(), false);
    for (size_t i = 0; i < m_candidates.size(); ++i) {
        if (m_taken[i]) continue;
        m_group.clear();
        // Starting at i puts the candidate in its own group, and m_taken keeps it out of later
        // ones. Members stay in list order.
        for (size_t j = i; j < m_candidates.size(); ++j) {
            if (!m_taken[j] && m_candidates[j].target == m_candidates[i].target) {
                m_taken[j] = true;
                m_group.push_back(m_candidates[j]);
            }
        }
        if (m_group.size() >= min_tiles) widen_group(rdram, list, widened);
    }
}

// Walks only the top level of the list: called lists are not entered, and a branch ends the walk.
// A call becomes a candidate when a model-view load came since the previous call and a projection
// has been seen.
void BackdropWidener::scan(uint8_t* rdram, uint32_t list) {
    bool loaded = false;  // the last model-view matrix was loaded without a push
    uint32_t matrix_command = 0;
    uint32_t matrix_address = 0;
    for (uint32_t i = 0; i < dl::scan_limit; ++i) {
        const uint32_t w0 = kalvo::read_u32(rdram, list + 8 * i);
        const uint32_t w1 = kalvo::read_u32(rdram, list + 8 * i + 4);
        const uint32_t op = w0 >> 24;
        if (op == dl::op_matrix) {
            if (!in_game_memory(w1)) {
                loaded = false;
            } else if ((w0 & dl::matrix_projection) != 0) {
                // A projection that is multiplied rather than loaded is not worked out. The
                // all-zero matrix stored for it gives clip w 0, so project_to_ndc_x returns 1000
                // and rows drawn under it are left alone.
                m_projections.push_back((w0 & dl::matrix_load) != 0 ? read_console_matrix(rdram, w1) : ConsoleMatrix{});
            } else {
                // The same command word is reused for each copy. A multiplying command would pile
                // the copies' matrices on one another, and a pushing one would leave the matrix
                // stack deeper than the game expects.
                loaded = (w0 & 3) == 3;
                matrix_command = w0;
                matrix_address = w1;
            }
        } else if (op == dl::op_display_list) {
            if (dl::is_branch(w0)) return;
            if (loaded && in_game_memory(w1) && !m_projections.empty()) {
                m_candidates.push_back({i, w1, matrix_command, matrix_address,
                                        static_cast<uint32_t>(m_projections.size() - 1), 0, 0, 0, 0});
            }
            // Each call uses up the matrix, so a second call without a load of its own is not
            // taken for a tile.
            loaded = false;
        } else if (op == dl::op_end) {
            return;
        }
    }
}

// Finds evenly spaced columns in m_positions, which it sorts. Positions 0, 0, 10, 10, 20, 20, 30,
// 30 give four columns, first 0 and spacing 10. On false the output arguments may be partly
// written and must not be used.
bool BackdropWidener::place_columns(float& first, float& spacing, uint32_t& columns) {
    std::sort(m_positions.begin(), m_positions.end());
    float gap = 0.0f;
    for (size_t i = 1; i < m_positions.size(); ++i) gap = std::max(gap, m_positions[i] - m_positions[i - 1]);
    if (gap < 1.0f) return false;

    // Columns are runs of positions closer than half the widest gap; they must
    // all hold the same number of tiles.
    size_t column_size = 0;
    size_t run_start = 0;
    columns = 0;
    float last = 0.0f;
    // Runs one step past the end so that the last run is closed as well; the bounds test comes
    // first and stops the read there.
    for (size_t i = 1; i <= m_positions.size(); ++i) {
        if (i < m_positions.size() && m_positions[i] - m_positions[i - 1] <= gap / 2) continue;
        const size_t size = i - run_start;
        if (columns == 0) column_size = size;
        if (size != column_size || size < 2) return false;
        // The middle element stands for the column, so slight scatter at a run's edges does not
        // shift it.
        const float position = m_positions[run_start + size / 2];
        if (columns == 0) first = position;
        last = position;
        ++columns;
        if (columns > max_columns) return false;
        run_start = i;
    }
    if (columns < min_columns) return false;

    spacing = (last - first) / static_cast<float>(columns - 1);
    // Written as a negated comparison so that NaN fails too; the checks in widen_group use the
    // same form.
    if (!(spacing >= 1.0f)) return false;
    // Evenly spaced: every column within a quarter spacing of its place.
    run_start = 0;
    for (uint32_t k = 0; k < columns; ++k, run_start += column_size) {
        const float position = m_positions[run_start + column_size / 2];
        if (std::fabs(position - (first + static_cast<float>(k) * spacing)) > spacing / 4) return false;
    }
    return true;
}

void BackdropWidener::widen_group(uint8_t* rdram, uint32_t list, float widened_aspect) {
    const ConsoleMatrix reference = read_console_matrix(rdram, m_group.front().matrix_address);
    const uint32_t projection = m_group.front().projection_index;
    for (BackdropCandidate& member : m_group) {
        const ConsoleMatrix m = read_console_matrix(rdram, member.matrix_address);
        // Elements 0 to 11 hold rotation and scale, and 12 to 14 the translation, which is the
        // part allowed to differ.
        for (int e = 0; e < 12; ++e) {
            if (!(std::fabs(m[e] - reference[e]) <= same_matrix)) return;
        }
        // One projection is used to measure the whole row, so tiles drawn under different ones
        // cannot be judged together.
        if (m[15] != 1.0f || member.projection_index != projection) return;
        member.x = m[12];
        member.y = m[13];
        member.z = m[14];
    }

    // The row runs along x or z, whichever spreads wider.
    const auto [min_x, max_x] = std::minmax_element(m_group.begin(), m_group.end(),
                                                    [](const auto& a, const auto& b) { return a.x < b.x; });
    const auto [min_z, max_z] = std::minmax_element(m_group.begin(), m_group.end(),
                                                    [](const auto& a, const auto& b) { return a.z < b.z; });
    const bool along_x = max_x->x - min_x->x >= max_z->z - min_z->z;
    const BackdropCandidate a = along_x ? *min_x : *min_z;
    const BackdropCandidate b = along_x ? *max_x : *max_z;
    float dx = b.x - a.x;
    float dz = b.z - a.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (!(length >= shortest_row)) return;
    dx /= length;
    dz /= length;

    m_positions.clear();
    for (BackdropCandidate& member : m_group) {
        const float ox = member.x - a.x;
        const float oz = member.z - a.z;
        // With (dx, dz) of length 1 this cross product is the tile's distance from the line, and
        // the dot product below is its place along it. Height is not tested, so a column may stack
        // several tiles.
        if (!(std::fabs(ox * dz - oz * dx) < off_line)) return;
        member.position = ox * dx + oz * dz;
        m_positions.push_back(member.position);
    }

    float first = 0.0f, spacing = 0.0f;
    uint32_t columns = 0;
    if (!place_columns(first, spacing, columns)) return;
    const float last = first + static_cast<float>(columns - 1) * spacing;

    // Where the row's outer edges land on screen decides how many copies fill
    // the window's sides.
    const ConsoleMatrix& proj = m_projections[projection];
    // Each column counts as one spacing wide and centred on its position, so the row reaches half
    // a spacing past its outer columns.
    const float left_t = first - spacing / 2;
    const float right_t = last + spacing / 2;
    const float p0 = project_to_ndc_x(proj, a.x + left_t * dx, a.y, a.z + left_t * dz);
    const float p1 = project_to_ndc_x(proj, a.x + right_t * dx, a.y, a.z + right_t * dz);
    // The row may run right to left on screen, so the projected ends are put in order first.
    const float left = std::min(p0, p1);
    const float right = std::max(p0, p1);
    if (!(left >= -farthest_edge && left <= -nearest_edge && right >= nearest_edge && right <= farthest_edge)) return;
    const float width = right - left;
    const float margin = std::min(right, -left);
    if (widened_aspect <= margin) return;
    // Each copy adds one row width per side. A row from -1 to 1 has width 2 and margin 1, so one
    // copy serves up to 3, two up to 5, and anything wider gets three.
    const uint32_t copies = widened_aspect <= width + margin ? 1 : widened_aspect <= 2 * width + margin ? 2 : max_copies;

    const uint64_t total = uint64_t{tile_bytes(copies)} * m_group.size();
    if (total > area_bytes) return;

    // Every shifted translation must fit before anything is written.
    const float row_length = spacing * static_cast<float>(columns);
    m_fixed.clear();
    for (const BackdropCandidate& member : m_group) {
        for (uint32_t k = 1; k <= copies; ++k) {
            for (const float side : {-1.0f, 1.0f}) {
                const float shift = side * static_cast<float>(k) * row_length;
                uint32_t fx = 0, fz = 0;
                if (!to_fixed(member.x + shift * dx, fx) || !to_fixed(member.z + shift * dz, fz)) return;
                // The write loop takes these values back in the same order: by member, by copy,
                // left before right, x before z. Both loops must change together.
                m_fixed.push_back(fx);
                m_fixed.push_back(fz);
            }
        }
    }

    // A group is kept in one piece, so it starts over at the area's beginning when the rest is too
    // short. The earlier test against area_bytes guarantees that it fits there.
    if (m_bump + total > map::backdrop_lists_end) m_bump = map::backdrop_lists_begin;
    size_t fixed_index = 0;
    for (const BackdropCandidate& member : m_group) {
        const uint32_t base = m_bump;
        m_bump += tile_bytes(copies);
        uint32_t at = base;
        auto command = [&](uint32_t w0, uint32_t w1) {
            kalvo::write_u32(rdram, at, w0);
            kalvo::write_u32(rdram, at + 4, w1);
            at += 8;
        };
        const uint32_t matrices = base + commands_bytes(copies);
        // The tile itself is drawn first, while the matrix the game loaded for it is still in
        // place.
        command(dl::op_display_list << 24, member.target);
        for (uint32_t k = 1; k <= copies; ++k) {
            const uint32_t left_matrix = matrices + 128 * (k - 1);
            const uint32_t right_matrix = left_matrix + 64;
            for (const uint32_t matrix : {left_matrix, right_matrix}) {
                for (uint32_t word = 0; word < 64; word += 4) {
                    // The whole matrix is copied and then only x and z are replaced, so rotation,
                    // scale and height match the original tile.
                    kalvo::write_u32(rdram, matrix + word, kalvo::read_u32(rdram, member.matrix_address + word));
                }
                write_element(rdram, matrix, 12, m_fixed[fixed_index++]);
                write_element(rdram, matrix, 14, m_fixed[fixed_index++]);
                command(member.matrix_command, matrix);
                command(dl::op_display_list << 24, member.target);
            }
        }
        // Puts the tile's own matrix back, so whatever follows the call in the game's list finds
        // the model-view matrix it had loaded.
        command(member.matrix_command, member.matrix_address);
        command(dl::op_end << 24, 0);
        // Only the call's address word changes, and only once the list it points to is complete.
        kalvo::write_u32(rdram, list + 8 * member.command_index + 4, base);
    }
}

void widen_backdrop(uint8_t* rdram, uint32_t list, float aspect_factor) {
    static BackdropWidener widener(map::backdrop_lists_begin);
    widener.widen(rdram, list, aspect_factor);
}

}  // namespace fh::renderer
