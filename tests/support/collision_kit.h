// Test kit: the world objects' collision tests. It registers the game's code
// sections together with test functions at chosen console addresses (collision
// hooks, handler tables), maps the section-1 view that holds the game's
// collision set-up table, writes the collision constants of the game's data
// from one named table, builds a standard collision level on the level builder,
// and fakes the actor services the collision code asks.
//
//     fh_test::GameSections code({{0x00300000, my_hook}});
//     fh_test::write_collision_data(rdram);
//     fh_test::StandardLevel std_level(level);
//     fh_test::ActorServicesFake services(fakes, {{1, 1}, {4, 0}});
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kalvo/runtime.h"
#include "kalvo/sections.h"
#include "support/data_blocks.h"
#include "support/gbi_words.h"
#include "support/level_builder.h"
#include "support/neighbour_fakes.h"

namespace fh_test {

// The game's code sections plus test functions at console addresses outside
// them, registered and loaded together for as long as the object lives (a
// TestSection alone would drop the game's). Destruction leaves no sections
// registered, as after TestSection.
class GameSections {
public:
    struct Entry {
        uint32_t vram;
        kalvo_func function;
    };
    // Test functions go in a section at 0x00300000..0x00310000 (between the
    // game's two); each entry must lie there.
    static constexpr uint32_t test_vram = 0x00300000;
    static constexpr uint32_t test_size = 0x10000;

    explicit GameSections(std::initializer_list<Entry> entries = {});
    ~GameSections();
    GameSections(const GameSections&) = delete;
    GameSections& operator=(const GameSections&) = delete;

private:
    std::vector<kalvo::SectionFunction> m_functions;
    std::array<kalvo::CodeSection, 3> m_sections{};
};

// Maps the top 512 KiB of RDRAM (0x780000) at console 0x00400000, where the game
// sees code section 1 and its data, as its start-up does.
void map_section1_view();

// One constant of the game's data the collision code reads.
struct CollisionConstant {
    uint32_t address;
    float value;
    const char* role;
};
// Every collision constant with the value the kit writes.
std::span<const CollisionConstant> collision_constants();
// The value the kit writes at `address` (fails the test for an unlisted one).
float collision_constant(uint32_t address);
// Writes the collision constants, the edge table (next vertex of each edge),
// a frame-time factor of 1 and the game maths' data.
void write_collision_data(uint8_t* rdram);

// The standard collision level: cell 0 (x, z 0..10) a flat quad at y = 0 of two
// triangles (surface 0); cell 1 (x 10..20, z 0..10) a 45-degree slope
// y = x - 10 of two triangles (surface 1, sharing the quad's edge at x = 10), a
// vertical triangle on x = 15 and a flag-0x8 wall triangle at y = 5 (surface
// 2); cell 2 (x 20..26, z 0..1) a strip of six triangles at y = 2 (surface 3).
// Neighbours across shared edges are linked.
struct StandardLevel {
    enum Tri : uint32_t { flat_a, flat_b, slope_a, slope_b, vertical, wall, strip_first };
    static constexpr uint32_t strip_length = 6;

    explicit StandardLevel(LevelBuilder& level);
    uint32_t tri(uint32_t i) const { return level.tri(i); }
    uint32_t strip(uint32_t i) const { return level.tri(strip_first + i); }

    LevelBuilder& level;
};

// A level of one cell holding a strip of `count` triangles at height y along x
// (two per unit of x, z 0..1), each linked to its neighbours, all of surface 0.
void build_strip(LevelBuilder& level, uint32_t count, float y, uint16_t flags = 0);

// The actor services the collision code asks, answered from the record: the
// permission queries by the class id of the record's class record (+0x14) from
// a table (classes not listed answer 0), the floor height from the record's
// floor triangle at its position (its y without one), and the sizes (radius,
// height, base offset, depth) from a table by record (records not listed answer
// 0). Every question is logged.
class ActorServicesFake {
public:
    struct ClassAnswer {
        uint32_t class_id;
        uint32_t answer;
    };
    struct Question {
        std::string name;
        uint32_t record;
    };
    struct Size {
        float radius = 0, height = 0, base = 0, depth = 0;
    };
    // `answers` hold for class_bflags_0001; `grant` adds answers of the other queries.
    ActorServicesFake(Fakes& fakes, std::vector<ClassAnswer> answers);
    // The class queries the collision code may ask, by name.
    static const std::vector<std::string>& class_queries();
    // `query` answers 1 for records of this class id.
    void grant(const std::string& query, uint32_t class_id);
    void set_size(uint32_t record, Size size);
    const std::vector<Question>& asked() const { return m_asked; }
    void clear_asked() { m_asked.clear(); }
    // How often a service was asked about a record.
    size_t count(const std::string& name) const;

private:
    uint32_t answer(const std::string& query, uint32_t class_id) const;
    Size size_of(uint32_t record) const;

    std::vector<ClassAnswer> m_answers;
    std::vector<std::pair<std::string, uint32_t>> m_grants;
    std::vector<std::pair<uint32_t, Size>> m_sizes;
    std::vector<Question> m_asked;
};

// ---- scenery ----
// One collision model of a scenery model: its flags word (0x4 two-sided, 0x80
// or 0x200 skipped) and its display list.
struct CollisionModel {
    uint32_t flags = 0;
    std::vector<gbi::Command> list;
};
// A scenery model block: entry 0 the vertices (16-byte console vertices, s16 x,
// y, z first; vertex loads address them from this entry), entry 1 empty, entry
// 2 the variants, each an offset-table block of collision models {flags, list}.
DataBlock scenery_model(const std::vector<std::array<int16_t, 3>>& vertices,
                        const std::vector<std::vector<CollisionModel>>& variants);

// Writes a matrix of floats (row-vector form, translation in the last row) in
// the console's s15.16 form: the sixteen integer halves, then the fractions.
void write_fixed_matrix(uint8_t* rdram, uint32_t address, const std::array<float, 16>& m);
inline constexpr std::array<float, 16> identity_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Scenery groups in the world record (count +0x1278, 8-byte entries from
// +0x127C) with their records, and the scenery services the hook asks:
// scenery_model_load answers a resource entry {block, size} of the record's
// model (0 without one), actor_tier_of the record's kind; res_release is
// recorded and releases nothing.
class SceneryLevel {
public:
    SceneryLevel(LevelBuilder& level, Fakes& fakes);
    struct Record {
        const DataBlock* model = nullptr;  // placed once for this record; none: no model
        std::array<float, 6> box{};        // world box {min, max}
        std::array<float, 16> matrix = identity_matrix;  // model to world
        int8_t variant = 0;                // the definition's s8 +0x0E
        uint32_t kind = 0;                 // what actor_tier_of answers
        uint16_t flags = 0;                // +0x88
        uint32_t floor_tri = 0;            // +0x10
    };
    // Appends a group with this plan rectangle {xmin, zmin, xmax, zmax} and
    // these records; returns the records' addresses.
    std::vector<uint32_t> group(std::array<float, 4> rect, const std::vector<Record>& records);
    // No groups.
    void clear();
    int loads() const { return m_loads; }

private:
    struct Placed {
        uint32_t record, entry, kind;
    };
    LevelBuilder& m_level;
    std::vector<Placed> m_placed;
    int m_loads = 0;
};

}  // namespace fh_test
