/*
 * Gives the world tests their faked neighbours and small console records. A table maps each
 * neighbour's name to a setup that names its arguments and, where it has a result, gives a default
 * answer. A test first calls neighbour() for the ones it wants to answer itself, then fake_rest()
 * for the remainder; m_faked, shared by both, keeps a name from being faked twice. world_view()
 * and actor_in_play() write views and actors into console memory, and m_views carries the view
 * list from one call to the next until fresh_frame() empties it.
 */
#include "world_frame_fixture.h"

#include <map>

namespace world_test {

namespace {

using Setup = void (*)(fh_test::Fake&);

// The default answer of the neighbours with a result; a test's own answer
// (returns or then) replaces it.
void answer_zero(uint8_t*, kalvo_context* ctx) { ctx->r2 = 0; }

// The static table is built on the first call and shared by all tests of the process. The lambdas
// capture nothing, which is what lets them convert to the plain function pointer Setup.
const std::map<std::string, Setup>& neighbours() {
    static const std::map<std::string, Setup> table = {
        {"gfx_mtx_pool_reset", [](fh_test::Fake& f) { f.args({"pool"}); }},
        {"gfx_vtx_pool_reset", [](fh_test::Fake& f) { f.args({"fx"}); }},
        {"char_pool_detach_all", [](fh_test::Fake& f) { f.args({"pool"}); }},
        {"char_pool_register_actors", [](fh_test::Fake& f) { f.args({"pool", "world"}); }},
        {"char_pool_update_attached", [](fh_test::Fake& f) { f.args({"pool"}); }},
        {"char_pool_update", [](fh_test::Fake& f) { f.args({"pool"}); }},
        {"obj_update_all", [](fh_test::Fake& f) { f.args({"objects"}); }},
        {"obj_draw_all", [](fh_test::Fake& f) { f.args({"objects", "view"}); }},
        {"fx_system_update", [](fh_test::Fake& f) { f.args({"fx"}); }},
        {"fx_update_timers", [](fh_test::Fake& f) { f.args({"pool"}); }},
        {"fx_collect_solid", [](fh_test::Fake& f) { f.args({"pool", "world"}); }},
        {"level_pick_point", [](fh_test::Fake& f) { f.args({"world", "id", "point"}).then(answer_zero); }},
        {"level_load", [](fh_test::Fake& f) { f.args({"world", "level", "found"}); }},
        {"levelflow_in_window", [](fh_test::Fake& f) { f.then(answer_zero); }},
        {"actor_pose_new_frame", [](fh_test::Fake& f) { f.args({"actor"}); }},
        {"actor_is_solid", [](fh_test::Fake& f) { f.args({"record"}).then(answer_zero); }},
        {"actor_is_active", [](fh_test::Fake& f) { f.args({"actor"}).then(answer_zero); }},
        {"actor_pool_update", [](fh_test::Fake& f) { f.args({"pool", "world"}); }},
        {"actor_run_ai", [](fh_test::Fake& f) { f.args({"actor"}); }},
        {"actor_update", [](fh_test::Fake& f) { f.args({"actor"}); }},
        {"actor_update_prop_spin_scale", [](fh_test::Fake& f) { f.args({"prop"}); }},
        {"actor_draw_model", [](fh_test::Fake& f) { f.args({"actor", "view"}); }},
        {"actor_draw_prop", [](fh_test::Fake& f) { f.args({"record"}); }},
        {"scenery_broadcast_points", [](fh_test::Fake& f) { f.args({"scenery", "full"}); }},
        {"scenery_model_preload", [](fh_test::Fake& f) { f.args({"scenery", "view"}); }},
        {"scenery_draw", [](fh_test::Fake& f) { f.args({"scenery", "view"}); }},
        {"gfx_reset_state_cache", [](fh_test::Fake&) {}},
        {"gfx_end_model_pass", [](fh_test::Fake& f) { f.args({"a", "b"}); }},
        {"cam_box_in_frustum", [](fh_test::Fake& f) { f.args({"planes", "box"}).then([](uint8_t*, kalvo_context* ctx) { ctx->r2 = 1; }); }},
        {"player_set_state", [](fh_test::Fake& f) { f.args({"character", "other", "state"}); }},
        {"cue_voice_event_141_142", [](fh_test::Fake& f) { f.f12("value"); }},
        {"sprite_begin", [](fh_test::Fake& f) { f.args({"alpha"}); }},
        {"sprite_draw",
         [](fh_test::Fake& f) {
             // Four arguments come in registers; later ones lie on the caller's stack from offset
             // 0x10, one word apart.
             f.args({"image", "flag", "x", "y"}).stack(0x10, "scale_x").stack(0x14, "scale_y").stack(0x18, "last");
         }},
        {"sprite_draw_scaled",
         [](fh_test::Fake& f) { f.args({"image", "flag", "x", "y"}).stack(0x10, "scale").stack(0x14, "last"); }},
        {"snd_attached_list", [](fh_test::Fake& f) { f.returns(sound_list); }},
        {"snd_attached_refresh", [](fh_test::Fake& f) { f.args({"list"}); }},
        {"gfx_draw_frame", [](fh_test::Fake& f) { f.args({"manager", "world"}); }},
        {"gfx_draw_filled_rect",
         [](fh_test::Fake& f) { f.args({"state", "", "x0", "y0"}).word_at(1, "rgba").stack(0x10, "x1").stack(0x14, "y1"); }},
        {"res_get",
         [](fh_test::Fake& f) {
             // Four register arguments and four stack words. The default answer 0 means the fetch
             // failed, so a test that wants cells has to answer with entries itself.
             f.args({"", "rom", "size", "flags"})
                 .stack(0x10, "world")
                 .stack(0x14, "handler")
                 .stack(0x18, "tag")
                 .stack(0x1C, "sync")
                 .then(answer_zero);
         }},
        {"res_release", [](fh_test::Fake& f) { f.args({"", "entry"}); }},
        {"res_touch", [](fh_test::Fake& f) { f.args({"", "id"}); }},
        {"res_mark_frame_use", [](fh_test::Fake& f) { f.args({"", "entry"}); }},
        {"trig_run_deferred", [](fh_test::Fake& f) { f.args({"world"}); }},
        {"cam_get_position", [](fh_test::Fake& f) { f.args({"out", "view"}); }},
        {"char_find_by_camera", [](fh_test::Fake& f) { f.args({"view"}).then(answer_zero); }},
    };
    return table;
}

}  // namespace

// Returns the fake after its setup has run, so a returns or then chained by the caller replaces
// the default answer.
fh_test::Fake& WorldFrameTest::neighbour(const std::string& name) {
    auto found = neighbours().find(name);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method must return a
    // reference. The test therefore goes on after an unknown name.
    EXPECT_NE(found, neighbours().end()) << name << " is not a neighbour of the world pass";
    // The insert both checks and marks the name. It also fails after fake_rest, which has taken
    // the names left, so a test's own neighbours must come first.
    EXPECT_TRUE(m_faked.insert(name).second) << name << " faked twice";
    fh_test::Fake& fake = fakes.fake(name);
    // The lookup is checked again because the failed expectation above does not stop the method,
    // and found must not be dereferenced at the end of the map.
    if (found != neighbours().end()) found->second(fake);
    return fake;
}

// Names already in m_faked are passed over, which keeps the answers a test has set. A second call
// finds nothing left to do.
void WorldFrameTest::fake_rest() {
    for (const auto& [name, setup] : neighbours())
        if (m_faked.insert(name).second) setup(fakes.fake(name));
}

// The view's address follows from the number of views so far: the third lies at view_array plus
// two view sizes, and the second view's link word at +4 is pointed at it.
uint32_t WorldFrameTest::world_view(float min_x, float min_z, float max_x, float max_z, uint32_t mask) {
    const uint32_t v = view_array + camera_view_size * static_cast<uint32_t>(m_views.size());
    // The new view is the tail, so its link ends the list.
    set_word(v + 4, 0);
    if (m_views.empty())
        set_word(first_view_word, v);
    else
        set_word(m_views.back() + 4, v);
    // Only now, since the address and the choice between list head and previous view both depend
    // on the views made before.
    m_views.push_back(v);
    set_word(v + 0x50, mask);
    // Both rectangles get the same bounds; a test that needs them to differ must overwrite one
    // afterwards.
    set_rect(v + 0x338, min_x, min_z, max_x, max_z);
    set_rect(v + 0x348, min_x, min_z, max_x, max_z);
    return v;
}

uint32_t WorldFrameTest::actor_in_play(uint32_t index, uint32_t class_id, float min_x, float min_z, float max_x,
                                       float max_z) {
    const uint32_t a = level.actor(index);
    const uint32_t record = level.class_record(class_id);
    level.set_u32(record + 4, 0x800);
    level.set_class(a, record);
    // The in-play bit alone. The whole word is written, so a test that adds flags later must
    // repeat 0x8000 to keep the actor in play.
    level.set_u32(a + 0xF4, 0x8000);
    set_box(a + 0xDC, min_x, min_z, max_x, max_z);
    return a;
}

// For tests that loop over cases. Memory is cleaned before the builder starts anew over it, and
// m_views is emptied so that the next view becomes the list head again. Addresses taken earlier
// are stale afterwards. m_faked stays, so neighbours must not be faked again.
void WorldFrameTest::fresh_frame() {
    RenderingTest::SetUp();
    level = fh_test::LevelBuilder(rdram);
    m_views.clear();
    fakes.clear_calls();
}

std::vector<std::string> WorldFrameTest::call_names() const {
    std::vector<std::string> names;
    for (const fh_test::FakeCall& c : fakes.calls()) names.push_back(c.name);
    return names;
}

}  // namespace world_test
