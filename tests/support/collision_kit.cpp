/*
 * Sets up what collision code needs to run in a test: registered code sections, constants in game
 * data, level meshes, scripted actor services and groups of scenery records. Meshes and groups go
 * into console memory through a LevelBuilder, while the fakes read their arguments from the
 * context's registers and put results back there. ActorServicesFake and SceneryLevel hand Fakes
 * lambdas that hold their own address, so such an object has to stay alive and in place while
 * those fakes can be called.
 */
#include "support/collision_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "kalvo/memory.h"
#include "sections.h"
#include "support/console_memory.h"
#include "support/maths_data.h"
#include "world/world.h"

namespace fh_test {

// Registers three sections, the game's first two and one for the test functions, then loads each
// at its own address. An entry outside the test section is reported but still added, with an
// offset that wraps if it lies below test_vram.
GameSections::GameSections(std::initializer_list<Entry> entries) {
    for (const Entry& e : entries) {
        EXPECT_TRUE(e.vram >= test_vram && e.vram - test_vram < test_size) << "test function outside its section";
        m_functions.push_back({e.function, e.vram - test_vram, 4});
    }
    // Entries may be given in any order. The section made below keeps a pointer into m_functions,
    // so the vector has to be filled and sorted before data() is taken, and must not grow
    // afterwards.
    std::sort(m_functions.begin(), m_functions.end(),
              [](const kalvo::SectionFunction& a, const kalvo::SectionFunction& b) { return a.offset < b.offset; });
    const kalvo::SectionTable game = game::code_sections();
    for (uint64_t i = 0; i < game.count && i < 2; ++i) m_sections[i] = game.sections[i];
    m_sections[2] = kalvo::CodeSection{0x00F00000, test_vram, test_size, m_functions.data(), m_functions.size(),
                                       nullptr, 0, 2, 0};
    kalvo::register_code_sections({m_sections.data(), m_sections.size(), m_sections.size()}, {nullptr, 0});
    kalvo::reset_code_sections();
    for (const kalvo::CodeSection& s : m_sections) kalvo::load_code_sections(s.rom_offset, s.vram, static_cast<uint32_t>(s.size));
}

// The registered table points into this object's arrays, so an empty one takes its place before
// the members are destroyed.
GameSections::~GameSections() {
    kalvo::register_code_sections({nullptr, 0, 0}, {nullptr, 0});
    kalvo::reset_code_sections();
}

// ASSERT_TRUE returns from this function only, so a test that cannot go on without the view has to
// check HasFatalFailure after the call.
void map_section1_view() {
    ASSERT_TRUE(kalvo::map_rdram_view(0x00400000, 0x00780000, 0x00080000)) << "the section-1 view could not be mapped";
}

namespace {
// write_collision_data puts these values in memory and collision_constant hands them to tests, so
// changing one here changes both sides. An address must appear only once, because the lookup takes
// the first match while the write leaves the last. The values for the t of a miss (2 and 3) lie
// above the upper bound of t (1), apart from a hit.
const CollisionConstant g_constants[] = {
    // Triangle queries.
    {0x800A9B18, 1.0f, "wall test: up"},
    {0x800A9B1C, 0.5f, "wall test: threshold of the upward part"},
    {0x800A9B24, 1.0f / 3, "floor search: vertical triangle factor"},
    {0x800A9B28, 2.0f, "vertex scale at level load"},
    {0x800A9B2C, 1.0f, "floor normal of no triangle, y"},
    {0x800A9B30, 1.0f, "unit floor normal of no triangle, y"},
    {0x800A9B38, -30000.0f, "height where there is no floor"},
    {0x800A9B3C, 0.25f, "floor height: vertical triangle factor"},
    {0x800A9B40, -1.0f, "upper normal of no triangle, y"},
    {0x800A9B44, 1.0f, "level crossing: upper bound of t"},
    {0x800A9B48, 2.0f, "edge normal length"},
    {0x800A9B50, 0.5f, "centroid: edge midpoint factor"},
    // Triangle geometry.
    {0x800A9AA4, -1.0f, "unit upper normal of no triangle, y"},
    {0x800A9AAC, 1.0f / 3, "upper height: vertical factor"},
    {0x800A9AB0, 1.0f, "slope pull: up"},
    {0x800A9AB4, 2.0f, "slope pull: factor"},
    {0x800A9ABC, 1.0f / 3, "climb: vertical factor"},
    {0x800A9AC8, 1.0f, "climb: no climb"},
    {0x800A9ACC, 1.0f / 3, "slope angle: vertical factor"},
    {0x800A9AD8, 1.0f, "slope angle: upper clamp"},
    {0x800A9ADC, 0.0f, "slope angle: lower clamp"},
    {0x800A9AE0, 1.0f, "segment hit: floor normal of no triangle, y"},
    {0x800A9AE4, 2.0f, "segment hit: t of a miss"},
    {0x800A9AE8, 1.0f, "segment hit: upper bound of t"},
    {0x800A9AEC, 3.0f, "upper segment hit: t of a miss"},
    {0x800A9AF0, 1.0f, "upper segment hit: upper bound of t"},
    {0x800A9AF4, 1.0f, "tilt: unit floor normal of no triangle, y"},
    {0x800A9AFC, 1.0f, "floor tilt: up and identity w"},
    {0x800A9B00, 0.5f, "floor tilt: half angle"},
    {0x800A9B04, 1.0f, "upper tilt: up and identity w"},
    {0x800A9B08, 0.5f, "upper tilt: half angle"},
    {0x800A9B0C, 0.5f, "edge quaternion: half heading (sine)"},
    {0x800A9B10, 0.5f, "edge quaternion: half heading (cosine)"},
    {0x800A9B14, 0.25f, "edge quaternion: fixed tilt"},
    // The move.
    {0x800A9D68, 1.0f, "move: initial remaining fraction"},
    {0x800A9D6C, 1.0f, "move: time step scale"},
    {0x800A9D70, 1.0f, "move: drag scale"},
    {0x800A9D74, 0.9f, "move: drag limit"},
    {0x800A9D78, 0.5f, "move: acceleration weight"},
    {0x800A9D7C, 1.0f, "move: ground friction base"},
    {0x800A9D80, 0.01f, "move: remaining fraction of the floor snap"},
    {0x800A9D84, 5.0f, "move: bound of the climbed height"},
    {0x800A9DF8, 1.0f, "move: reset hit fraction"},
    // Responses.
    {0x800A9D88, 0.0f, "response: lowest hit fraction"},
    {0x800A9D8C, 0.5f, "response: restitution that always bounces"},
    {0x800A9D90, 0.01f, "response: squared short step"},
    {0x800A9D94, 0.0001f, "response: squared short plan step"},
    {0x800A9DB4, 1.0f, "response 2: unit normal length"},
    {0x800A9DB8, 1.0f, "response 2: velocity base"},
    {0x800A9DBC, 1.0f, "response 2: remainder base"},
    {0x800A9DC0, 1.0f, "response 1: unit normal length"},
    {0x800A9DC4, 1.0f, "response 1: velocity base"},
    {0x800A9DC8, 1.0f, "response 1: remainder base"},
    {0x800A9DCC, 1.0f, "response 3: unit normal length"},
    {0x800A9DD0, 1.0f, "response 3: remainder base"},
    {0x800A9DD4, 1.0f, "response 4: unit normal length"},
    {0x800A9DD8, 1.0f, "response 4: velocity base"},
    {0x800A9DDC, 1.0f, "response 4: remainder base"},
    {0x800A9DE0, 1.0f, "cylinder: unit step"},
    // Quads.
    {0x800A9DFC, 2.0f, "quad entry: t of a miss"},
    {0x800A9E04, 0.25f, "quad height: vertical factor"},
    // Edge passability.
    {0x800A9DE4, 0.5f, "passability: margin above a facing wall's floor"},
    {0x800A9DE8, 1.5707964f, "passability: offset of the edge heading"},
    {0x800A9DEC, 0.5f, "passability: heading difference allowed below"},
    {0x800A9DF0, 0.25f, "passability: heading difference allowed above"},
    {0x800A9DF4, 2.0f, "passability: step height"},
    // Region walks.
    {0x800A9E50, 1.0f, "radius walk: upper bound of the edge parameter"},
    {0x800A9E54, 2.0f, "radius walk: radius factor"},
    {0x800A9E58, 0.0f, "path: level normal from above, x"},
    {0x800A9E5C, 1.0f, "path: level normal from above, y"},
    {0x800A9E60, 0.0f, "path: level normal from above, z"},
    {0x800A9E64, 0.0f, "path: level normal from below, x"},
    {0x800A9E68, -1.0f, "path: level normal from below, y"},
    {0x800A9E6C, 0.0f, "path: level normal from below, z"},
    {0x800A9E70, 0.0f, "path: lower bound of the first triangle's fractions"},
    {0x800A9E74, 2.0f, "path: floor fraction without a floor event"},
    {0x800A9E78, 0.0f, "path: floor fraction below the lower bound"},
    {0x800A9E7C, 2.0f, "path: upper fraction without an upper event"},
    {0x800A9E80, 0.5f, "path: raise of the upper plane"},
    {0x800A9E84, 0.0f, "path: upper fraction below the lower bound"},
    {0x800A9E88, 2.0f, "path: level fraction without a crossing"},
    {0x800A9E8C, 0.0f, "path: level fraction below the lower bound"},
    // Scenery and actors.
    {0x800A9E08, 1.0f, "scenery: up of the step frame"},
    {0x800A9E0C, -1.0f, "look-at: numerator of the look axis (the frame looks down -z)"},
    {0x800A9E10, 1.0f, "look-at: right x when degenerate"},
    {0x800A9E14, 1.0f, "look-at: numerator of right and up, and w"},
    {0x800AACC0, 1.0f / 65536, "fixed-point matrices to floats: scale"},
    {0x800A9E18, -1.0f, "actors: head contact normal y"},
    {0x800A9E1C, 1.0f, "actors: landing normal y"},
};

using MeshTri = LevelBuilder::MeshTri;

// A strip of `count` triangles from x0 at height y over z 0..1: vertices b_k =
// (x0 + k, y, 0) and t_k = (x0 + k, y, 1) from `first_vertex`, triangles
// (b_k, t_k, b_k+1) and (t_k+1, b_k+1, t_k) from `first_tri`, each linked to the
// triangles before and after it.
void add_strip(std::vector<std::array<float, 4>>& vertices, std::vector<MeshTri>& tris, uint32_t count, float x0,
               float y, uint16_t surface, uint16_t flags) {
    const uint32_t v0 = static_cast<uint32_t>(vertices.size()), t0 = static_cast<uint32_t>(tris.size());
    // Two triangles fill one unit cell and an odd last one takes half of it: 3 triangles need 2
    // cells and 3 columns of vertices, with the last t vertex unused.
    const uint32_t quads = (count + 1) / 2;
    for (uint32_t k = 0; k <= quads; ++k) {
        vertices.push_back({x0 + static_cast<float>(k), y, 0.0f, y});
        vertices.push_back({x0 + static_cast<float>(k), y, 1.0f, y});
    }
    // Columns are stored as b, t pairs, so with v0 = 12 column 1 is vertices 14 and 15. The casts
    // limit the whole mesh to 65536 vertices.
    auto b = [&](uint32_t k) { return static_cast<uint16_t>(v0 + 2 * k); };
    auto t = [&](uint32_t k) { return static_cast<uint16_t>(v0 + 2 * k + 1); };
    auto link = [&](uint32_t i) { return i < count ? static_cast<int32_t>(t0 + i) : -1; };
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = i / 2;
        MeshTri tri;
        tri.surface = surface;
        tri.flags = flags;
        // adjacent[e] belongs to the edge from v[e] to the next corner. An even triangle meets the
        // one before it on its first edge and the one after on its second; an odd one has these
        // the other way round, so the slots swap. The third edge is the strip's border. For count
        // 3 from t0 = 0 the links are {-1, 1, -1}, {2, 0, -1} and {1, -1, -1}.
        if (i % 2 == 0) {
            tri.v = {b(k), t(k), b(k + 1)};
            tri.adjacent = {i == 0 ? -1 : link(i - 1), link(i + 1), -1};
        } else {
            tri.v = {t(k + 1), b(k + 1), t(k)};
            tri.adjacent = {link(i + 1), link(i - 1), -1};
        }
        tris.push_back(tri);
    }
}
}  // namespace

std::span<const CollisionConstant> collision_constants() { return g_constants; }

// An unknown address fails the test without stopping it, and the 0 returned lets the caller carry
// on.
float collision_constant(uint32_t address) {
    for (const CollisionConstant& c : g_constants)
        if (c.address == address) return c.value;
    ADD_FAILURE() << "no collision constant at 0x" << std::hex << address;
    return 0.0f;
}

void write_collision_data(uint8_t* rdram) {
    write_game_maths_data(rdram);
    for (const CollisionConstant& c : g_constants) kalvo::write_f32(rdram, c.address, c.value);
    // The words 1, 2, 0: for each corner of a triangle, the index of the next one.
    for (uint32_t i = 0; i < 3; ++i) kalvo::write_u32(rdram, 0x800A9A98 + 4 * i, (i + 1) % 3);
    kalvo::write_f32(rdram, 0x800AB698, 1.0f);
}

// A square floor at height 0 over x 0 to 10, then a slope of height x - 10 up to x = 20. The
// vertical triangle stands in the plane x = 15; the one called wall is level at height 5, above
// the slope. The strip runs on from x = 20 at height 2. Apart from the vertical one, corners are
// ordered so that (v1 - v0) x (v2 - v0) points upwards.
StandardLevel::StandardLevel(LevelBuilder& builder) : level(builder) {
    std::vector<std::array<float, 4>> v = {
        {0, 0, 0, 0},     {0, 0, 10, 0},   {10, 0, 0, 0},  {10, 0, 10, 0}, {20, 10, 0, 0}, {20, 10, 10, 0},
        {15, 0, 2, 0},    {15, 0, 8, 0},   {15, 9, 5, 0},  {12, 5, 2, 0},  {12, 5, 4, 0},  {14, 5, 2, 0},
    };
    std::vector<MeshTri> t(6);
    t[flat_a].v = {0, 1, 2};
    t[flat_a].adjacent = {-1, flat_b, -1};
    t[flat_b].v = {3, 2, 1};
    t[flat_b].adjacent = {slope_a, flat_a, -1};
    t[slope_a].v = {2, 3, 4};
    t[slope_a].adjacent = {flat_b, slope_b, -1};
    t[slope_b].v = {5, 4, 3};
    t[slope_b].adjacent = {-1, slope_a, -1};
    t[slope_a].surface = t[slope_b].surface = 1;
    t[vertical].v = {6, 7, 8};
    t[wall].v = {9, 10, 11};
    t[vertical].surface = t[wall].surface = 2;
    t[wall].flags = 0x8;
    add_strip(v, t, strip_length, 20, 2, 3, 0);
    // Each rectangle goes with the next run of triangles in list order, so the counts 2 and 4 must
    // cover the six set above. The strip's x range of 20 to 26 holds six cells, enough for a
    // strip_length of at most 12.
    level.mesh(4, v, t, {{0, 0, 10, 10, 2}, {10, 0, 20, 10, 4}, {20, 0, 26, 1, strip_length}});
}

void build_strip(LevelBuilder& level, uint32_t count, float y, uint16_t flags) {
    std::vector<std::array<float, 4>> v;
    std::vector<MeshTri> t;
    add_strip(v, t, count, 0, y, 0, flags);
    level.mesh(1, v, t, {{0, 0, static_cast<float>((count + 1) / 2), 1, count}});
}

// Answers class questions, sizes and floor heights and logs each question in m_asked. Arguments
// come in r4 and r5, a word result goes to r2 and a float to f0. The lists are searched at call
// time, so grants and sizes added after construction count too.
ActorServicesFake::ActorServicesFake(Fakes& fakes, std::vector<ClassAnswer> answers) : m_answers(std::move(answers)) {
    for (const std::string& query : class_queries())
        fakes.fake(query).args({"actor"}).then([this, query](uint8_t* rdram, kalvo_context* ctx) {
            const uint32_t actor = static_cast<uint32_t>(ctx->r4);
            m_asked.push_back({query, actor});
            // Word 0x14 of an actor points to its class, whose first word is the id. A null class
            // answers 0 without being read.
            const uint32_t cls = kalvo::read_u32(rdram, actor + 0x14);
            ctx->r2 = cls != 0 ? answer(query, kalvo::read_u32(rdram, cls)) : 0;
        });
    const std::pair<const char*, float Size::*> sizes[] = {{"actor_radius", &Size::radius},
                                                           {"actor_height", &Size::height},
                                                           {"actor_base_offset", &Size::base},
                                                           {"actor_depth", &Size::depth}};
    for (const auto& [name, field] : sizes)
        fakes.fake(name).args({"actor"}).then([this, name = std::string(name), field](uint8_t*, kalvo_context* ctx) {
            const uint32_t actor = static_cast<uint32_t>(ctx->r4);
            m_asked.push_back({name, actor});
            ctx->f0.fl = size_of(actor).*field;
        });
    fakes.fake("actor_floor_height").args({"record", "offset"}).then([this](uint8_t* rdram, kalvo_context* ctx) {
        const uint32_t record = static_cast<uint32_t>(ctx->r4), offset = static_cast<uint32_t>(ctx->r5);
        m_asked.push_back({"actor_floor_height", record});
        // The record holds x, y, z from +4 and its triangle at +0x10. The offset moves x and z
        // before the floor is looked up, while its y is only added to the result; a null offset
        // adds nothing.
        float x = kalvo::read_f32(rdram, record + 4), z = kalvo::read_f32(rdram, record + 0xC);
        float dy = 0.0f;
        if (offset != 0) {
            x += kalvo::read_f32(rdram, offset);
            dy = kalvo::read_f32(rdram, offset + 4);
            z += kalvo::read_f32(rdram, offset + 8);
        }
        const uint32_t tri = kalvo::read_u32(rdram, record + 0x10);
        // Without a triangle the record's own y stands in for the floor, so y 7 with an offset y
        // of 2 gives 9.
        float h = kalvo::read_f32(rdram, record + 8);
        if (tri != 0) {
            // The nested call gets a stack 0x40 below the current one, so as not to write over the
            // frame in use. x and z go in as bit patterns because the arguments are passed as
            // words.
            GameCaller caller(rdram, static_cast<uint32_t>(ctx->r29) - 0x40);
            h = caller.call(game::floor_height_at, {tri, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(z)}).f0;
        }
        ctx->f0.fl = h + dy;
    });
}

const std::vector<std::string>& ActorServicesFake::class_queries() {
    static const std::vector<std::string> names = {
        "class_bflags_0001",        "class_active_bflags_0002", "class_active_bflags_0004", "class_bflags_0008",
        "class_active_bflags_0800", "class_bflags_1000",        "class_active_bflags_0010", "class_bflags_0020",
        "class_bflags_0200",        "class_bflags_0400"};
    return names;
}

void ActorServicesFake::grant(const std::string& query, uint32_t class_id) { m_grants.emplace_back(query, class_id); }

void ActorServicesFake::set_size(uint32_t record, Size size) { m_sizes.emplace_back(record, size); }

// class_bflags_0001 returns the value given for the class at construction, the last one if listed
// twice, and does not look at the grants; the other queries are 1 when granted and 0 otherwise.
uint32_t ActorServicesFake::answer(const std::string& query, uint32_t class_id) const {
    if (query == "class_bflags_0001") {
        uint32_t a = 0;
        for (const ClassAnswer& c : m_answers)
            if (c.class_id == class_id) a = c.answer;
        return a;
    }
    for (const auto& [q, id] : m_grants)
        if (q == query && id == class_id) return 1;
    return 0;
}

// Later entries win, so a second set_size for a record replaces the first; a record without one
// gets the default Size.
ActorServicesFake::Size ActorServicesFake::size_of(uint32_t record) const {
    Size s;
    for (const auto& [r, size] : m_sizes)
        if (r == record) s = size;
    return s;
}

size_t ActorServicesFake::count(const std::string& name) const {
    return static_cast<size_t>(std::count_if(m_asked.begin(), m_asked.end(), [&](const Question& q) { return q.name == name; }));
}

// Packs a model as nested offset blocks: vertices, an empty block, then the variants, each a list
// of models made of a flags word and a command list. The empty block keeps the variants in third
// place.
DataBlock scenery_model(const std::vector<std::array<int16_t, 3>>& vertices,
                        const std::vector<std::vector<CollisionModel>>& variants) {
    std::vector<uint8_t> v;
    // 16 bytes per vertex: three big-endian halfwords, then five of zero. A coordinate of -2
    // becomes FF FE.
    for (const auto& p : vertices)
        for (int i = 0; i < 8; ++i) {
            const uint16_t h = i < 3 ? static_cast<uint16_t>(p[i]) : 0;
            v.push_back(static_cast<uint8_t>(h >> 8));
            v.push_back(static_cast<uint8_t>(h));
        }
    std::vector<DataBlock> variant_blocks;
    for (const auto& models : variants) {
        std::vector<DataBlock> model_blocks;
        for (const CollisionModel& m : models) {
            std::vector<uint8_t> list;
            for (const gbi::Command& c : m.list)
                for (uint32_t w : {c.w0, c.w1})
                    for (int shift = 24; shift >= 0; shift -= 8) list.push_back(static_cast<uint8_t>(w >> shift));
            model_blocks.push_back(DataBlock::offsets({DataBlock::words({m.flags}), DataBlock::bytes(list)}));
        }
        variant_blocks.push_back(DataBlock::offsets(model_blocks));
    }
    return DataBlock::offsets({DataBlock::bytes(v), DataBlock::bytes({}), DataBlock::offsets(variant_blocks)});
}

// 16.16 fixed point split in two: the high halves fill the first 32 bytes and the low halves the
// next 32. 1.5 is 0x00018000, so 0001 and 8000; -0.5 gives FFFF and 8000. Elements must stay below
// 32768 in size to fit.
void write_fixed_matrix(uint8_t* rdram, uint32_t address, const std::array<float, 16>& m) {
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(static_cast<double>(m[k]) * 65536.0)));
        kalvo::write_u16(rdram, address + 2 * k, static_cast<uint16_t>(v >> 16));
        kalvo::write_u16(rdram, address + 32 + 2 * k, static_cast<uint16_t>(v));
    }
}

namespace {
constexpr uint32_t group_count = LevelBuilder::world + 0x1278;
constexpr uint32_t group_entries = LevelBuilder::world + 0x127C;
constexpr uint32_t scenery_record_size = 144;
}  // namespace

// Both lookups read m_placed when called, so groups added later are found. A record that is not in
// it gives 0, and so does loading a record without a model; m_loads counts those calls as well.
SceneryLevel::SceneryLevel(LevelBuilder& level, Fakes& fakes) : m_level(level) {
    fakes.fake("scenery_model_load").args({"record"}).then([this](uint8_t*, kalvo_context* ctx) {
        ++m_loads;
        ctx->r2 = 0;
        for (const Placed& p : m_placed)
            if (p.record == static_cast<uint32_t>(ctx->r4)) ctx->r2 = p.entry;
    });
    fakes.fake("actor_tier_of").args({"record"}).then([this](uint8_t*, kalvo_context* ctx) {
        ctx->r2 = 0;
        for (const Placed& p : m_placed)
            if (p.record == static_cast<uint32_t>(ctx->r4)) ctx->r2 = p.kind;
    });
    fakes.fake("res_release").args({"", "entry"});
    clear();
}

// Memory taken by earlier groups is not given back, and m_loads keeps its value.
void SceneryLevel::clear() {
    m_level.set_u32(group_count, 0);
    m_placed.clear();
}

// Builds one group of records with its plan rectangle, adds it to the world's list and returns the
// records' addresses in input order, the same addresses the fakes look for in r4.
std::vector<uint32_t> SceneryLevel::group(std::array<float, 4> rect, const std::vector<Record>& records) {
    uint8_t* rdram = console_memory();
    const uint32_t n = static_cast<uint32_t>(records.size());
    // The group's block: entry 0 {unused word, count, the records}.
    const uint32_t block = m_level.alloc(12 + 8 + scenery_record_size * n);
    // Header of the block: one entry, its offset 12, and the end offset, which for two records is
    // 12 + 8 + 288 = 308.
    m_level.set_u32(block, 1);
    m_level.set_u32(block + 4, 12);
    m_level.set_u32(block + 8, 12 + 8 + scenery_record_size * n);
    const uint32_t table = block + 12;
    m_level.set_u32(table + 4, n);
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) {
        const Record& r = records[i];
        const uint32_t rec = table + 8 + scenery_record_size * i;
        const uint32_t def = m_level.alloc(16);
        kalvo::write_u8(rdram, def + 0x0E, static_cast<uint8_t>(r.variant));
        m_level.set_u32(rec + 0x10, r.floor_tri);
        m_level.set_u32(rec + 0x14, def);
        write_fixed_matrix(rdram, rec + 0x28, r.matrix);
        for (uint32_t k = 0; k < 6; ++k) m_level.set_f32(rec + 0x68 + 4 * k, r.box[k]);
        kalvo::write_u16(rdram, rec + 0x88, r.flags);
        uint32_t entry = 0;
        if (r.model != nullptr) {
            entry = m_level.alloc(40);
            m_level.set_u32(entry, m_level.place(*r.model));
            m_level.set_u32(entry + 4, r.model->size());
        }
        m_placed.push_back({rec, entry, r.kind});
        out.push_back(rec);
    }
    // The list entry reaches the block through a holder word, one step more than the rectangle,
    // which it points to directly.
    const uint32_t holder = m_level.alloc(4), plan = m_level.alloc(16);
    m_level.set_u32(holder, block);
    for (uint32_t k = 0; k < 4; ++k) m_level.set_f32(plan + 4 * k, rect[k]);
    const uint32_t g = kalvo::read_u32(rdram, group_count);
    m_level.set_u32(group_entries + 8 * g, holder);
    m_level.set_u32(group_entries + 8 * g + 4, plan);
    m_level.set_u32(group_count, g + 1);
    return out;
}

}  // namespace fh_test
