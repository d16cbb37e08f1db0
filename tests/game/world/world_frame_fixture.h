// Fixture of the world pass and world drawing tests: a frame being built (the
// rendering kit) with a level builder over the same memory, and every neighbour
// of the pass faked with the values it shows, so that calls and commands read as
// one table.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "kernel/world.h"
#include "support/game_rendering.h"
#include "support/level_builder.h"
#include "world_fixture.h"

namespace world_test {

// The attached-sound list the fake snd_attached_list answers.
inline constexpr uint32_t sound_list = 0x80501000;

class WorldFrameTest : public fh_test::RenderingTest {
protected:
    void SetUp() override {
        RenderingTest::SetUp();
        register_game_code();
    }

    static constexpr uint32_t W = fh_test::LevelBuilder::world;
    static constexpr uint32_t char_pool = 0x800CBE48;
    static constexpr uint32_t fx_system = 0x800C4918;
    static constexpr uint32_t first_view_word = 0x800CBF68;
    static constexpr uint32_t area = 0x800E6EB0;
    static constexpr uint32_t view_masks = 0x800E6ED0;
    static constexpr uint32_t mode_frame_counter = 0x800AB690;

    // The neighbour faked with the values it shows in every test (a name faked
    // twice fails the test); `rest` fakes every neighbour not faked yet.
    fh_test::Fake& neighbour(const std::string& name);
    void fake_rest();

    uint32_t word(uint32_t address) const { return kalvo::read_u32(rdram, address); }
    float f32(uint32_t address) const { return kalvo::read_f32(rdram, address); }
    void set_word(uint32_t address, uint32_t v) { kalvo::write_u32(rdram, address, v); }
    void set_f32(uint32_t address, float v) { kalvo::write_f32(rdram, address, v); }
    void set_rect(uint32_t address, float min_x, float min_z, float max_x, float max_z) {
        level.set_floats(address, {min_x, min_z, max_x, max_z});
    }
    void set_box(uint32_t address, float min_x, float min_z, float max_x, float max_z) {
        level.set_floats(address, {min_x, 0.0f, min_z, max_x, 1.0f, max_z});
    }

    // A camera view of the frame's list (linked after the others) with this draw
    // rectangle, fetch rectangle and draw mask.
    uint32_t world_view(float min_x, float min_z, float max_x, float max_z, uint32_t mask = 0xFFFFFFFF);

    // An actor in play of this class with a plan box; the class record's flags
    // have 0x800 (active outside level-flow windows).
    uint32_t actor_in_play(uint32_t index, uint32_t class_id, float min_x, float min_z, float max_x, float max_z);

    // Clean memory, a new frame and level, no views; the fakes stay, their calls go.
    void fresh_frame();

    // The names of the calls made, in order.
    std::vector<std::string> call_names() const;

    fh_test::LevelBuilder level{fh_test::console_memory()};

private:
    std::set<std::string> m_faked;
    std::vector<uint32_t> m_views;
};

}  // namespace world_test
