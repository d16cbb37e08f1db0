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

}  // namespace fh_test
