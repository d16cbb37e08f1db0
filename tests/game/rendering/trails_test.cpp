// Trails: the pools and lists, spawning for objects (flags, keyed joins and
// reuse, the descriptor's fields), laying parts down with their texture
// coordinates, feeding from objects and nodes, an object going away, ageing and
// fading, detaching, the release rule, per-trail time, the freeze, and running
// out of trails or parts.
#include <gtest/gtest.h>

#include "trail_fixture.h"

namespace trails_test {

using namespace trail_kit;

class TrailsTest : public TrailTest {};

TEST_F(TrailsTest, InitPutsEveryRecordOnItsFreeListAndListsLinkBothWays) {
    EXPECT_EQ(trail_free_count(), 32u);
    EXPECT_EQ(active_count(), 0u);
    EXPECT_EQ(active_head(), 0u);
    EXPECT_EQ(part_free_count(), 96u);
    EXPECT_EQ(u32(k_trail_free), k_system + 0x6A94);
    // Trail records are 84 bytes: 32 of them from +0x6A94 end at +0x7514, where their free list's
    // head, tail and count begin. In the same way 96 parts of 184 bytes from +0x2588 end at
    // +0x6A88.
    EXPECT_EQ(u32(k_trail_free + 4), k_system + 0x6A94 + 84 * 31);
    EXPECT_EQ(u32(k_part_free), k_system + 0x2588);
    EXPECT_EQ(u32(k_part_free + 4), k_system + 0x2588 + 184 * 95);

    // Prepend, append and remove keep head, tail, links and count right.
    const uint32_t l = k_scratch + 0x400, a = l + 0x10, b = l + 0x20, c = l + 0x30;
    // A node holds its previous link at +0 and its next link at +4; the list holds head, tail and
    // count at +0, +4 and +8. Appending b, prepending a and appending c must give a, b, c.
    call(game::fx_list_clear, {l});
    call(game::fx_list_append, {l, b});
    call(game::fx_list_prepend, {l, a});
    call(game::fx_list_append, {l, c});
    EXPECT_EQ(u32(l), a);
    EXPECT_EQ(u32(l + 4), c);
    EXPECT_EQ(u32(l + 8), 3u);
    EXPECT_EQ(u32(a + 4), b);
    EXPECT_EQ(u32(c), b);
    // The removals take a middle node, then the head, then the only node left, so each way of
    // relinking neighbours and list ends is run once.
    call(game::fx_list_remove, {l, b});
    EXPECT_EQ(u32(a + 4), c);
    EXPECT_EQ(u32(c), a);
    call(game::fx_list_remove, {l, a});
    EXPECT_EQ(u32(l), c);
    EXPECT_EQ(u32(c), 0u);
    call(game::fx_list_remove, {l, c});
    EXPECT_EQ(u32(l), 0u);
    EXPECT_EQ(u32(l + 4), 0u);
    EXPECT_EQ(u32(l + 8), 0u);
}

TEST_F(TrailsTest, SpawnSetsFlagsOwnerAndKeyByTheKind) {
    struct Case {
        uint32_t kind_flags, flags;
        bool keyed;
    };
    // The flags add up: 2 for a trail spawned for an object, 4 for the kind's top bit, 8 for its
    // 0x10000 bit. A kind with both bits gives 2 + 4 + 8 = 14.
    const Case cases[] = {{0, 2, false}, {0x80000000u, 6, false}, {0x10000, 10, true}, {0x80010000u, 14, true}};
    uint32_t i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind_flags);
        // Each object gets a kind of its own, since the two keyed cases share a launcher and would
        // otherwise join one trail, leaving three active instead of four.
        uint32_t o = object(i, c.kind_flags, static_cast<uint16_t>(20 + i));
        uint32_t t = spawn(o);
        ++i;
        EXPECT_EQ(u32(t + t_flags), c.flags);
        EXPECT_EQ(u32(t + t_owner), c.keyed ? k_launcher : o);
        // `i` has already moved on, hence the - 1: the third case spawns with kind 22 and is
        // checked with i = 3, so 20 + 3 - 1 = 22. An unkeyed trail holds all ones as its key.
        EXPECT_EQ(u32(t + t_key), c.keyed ? 20 + i - 1 : 0xFFFFFFFFu);
        EXPECT_EQ(u8(o + 0x1B1), 1);
        EXPECT_EQ(u32(t + t_desc), k_descs + 4 + 4 * 2);
        EXPECT_EQ(f32(t + t_life), 10.0f);
        EXPECT_EQ(static_cast<int32_t>(u32(t + t_tex)), -1);
        EXPECT_EQ(static_cast<int32_t>(u32(t + t_random)), -1);
        EXPECT_EQ(u32(t + 0x0C), k_shape_a);
        EXPECT_EQ(u32(t + 0x10), k_shape_b);
        // A keyed join lays down one part bound to the object, at the origin.
        std::vector<uint32_t> p = parts(t);
        ASSERT_EQ(p.size(), c.keyed ? 1u : 0u);
        if (c.keyed) {
            EXPECT_EQ(u32(p[0] + p_bound), o);
            EXPECT_EQ(f32(p[0] + p_pos), 0.0f);
            EXPECT_EQ(f32(p[0] + p_timer), 4.0f);
        }
    }
    EXPECT_EQ(active_count(), 4u);
}

TEST_F(TrailsTest, SpawnOfATexturedDescriptorNamesItsTexture) {
    Desc d;
    d.texture = 9;
    set_descs({Desc{}, d});
    // The fake has to stand before the spawn, because the spawn itself makes the texture call
    // whose arguments are checked below. Descriptor 1 is used so that index 0, which has no
    // texture, cannot pass by chance.
    fakes.fake("tex_level_entry").args({"id", "index"});
    uint32_t t = spawn(object(0, 0), 1);
    EXPECT_EQ(u32(t + t_tex), 9u);
    auto calls = fakes.calls_of("tex_level_entry");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], t + 0x14);
    EXPECT_EQ(calls[0].a[1], 9u);
}

TEST_F(TrailsTest, KeyedObjectsOfOneLauncherAndKindJoinOneTrailUntilTheKeyDrops) {
    uint32_t o1 = object(0, 0x10000, 7), o2 = object(1, 0x10000, 7), other = object(2, 0x10000, 8);
    uint32_t t = spawn(o1);
    // The tail would be `t` even if nothing had happened, so the active count and the second part
    // are what prove the join.
    EXPECT_EQ(spawn(o2), t);
    EXPECT_EQ(active_count(), 1u);
    std::vector<uint32_t> p = parts(t);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(u32(p[1] + p_bound), o2);
    EXPECT_EQ(u8(o2 + 0x1B1), 1);
    EXPECT_NE(spawn(other), t);  // another kind: a trail of its own
    EXPECT_EQ(active_count(), 2u);

    // Three updates without a new part drop the key; the next object starts anew.
    EXPECT_EQ(update(t), 1u);
    EXPECT_EQ(update(t), 1u);
    EXPECT_EQ(u32(t + t_owner), k_launcher);
    // Three steps of 1 leave the trail 7 of its 10 units of life, so the owner is cleared for want
    // of new parts and not because the life ran out.
    update(t);
    EXPECT_EQ(u32(t + t_owner), 0u);
    uint32_t o3 = object(3, 0x10000, 7);
    EXPECT_NE(spawn(o3), t);
    EXPECT_EQ(active_count(), 3u);
}

TEST_F(TrailsTest, PartsTakeTheirPoseAndTextureCoordinates) {
    struct Case {
        uint8_t mode;
        float coords[3];
        float accumulator;
    };
    // Parts at x = 0, 3, 4: distances 3 and 1. Stretched: 0, 3/4, 1; tiled: the
    // accumulator grows by distance x 0.5.
    const Case cases[] = {{0, {0.0f, 0.75f, 1.0f}, 0.0f}, {1, {0.0f, 1.5f, 2.0f}, 2.0f}};
    uint32_t i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Desc d;
        d.coord_mode = c.mode;
        set_descs({d});
        uint32_t t = spawn(object(i++, 0));
        emit_at(t, 0, 0, 0);
        emit_at(t, 3, 0, 0);
        emit_at(t, 4, 0, 0);
        std::vector<uint32_t> p = parts(t);
        ASSERT_EQ(p.size(), 3u);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(f32(p[k] + p_coord), c.coords[k]) << k;
        EXPECT_FLOAT_EQ(f32(t + t_acc), c.accumulator);
        EXPECT_FLOAT_EQ(f32(t + t_length), 4.0f);
        // A part stores the distance to the part after it, so the first holds 3 and the last holds
        // 0 until another follows.
        EXPECT_FLOAT_EQ(f32(p[0] + p_dist), 3.0f);
        EXPECT_FLOAT_EQ(f32(p[2] + p_dist), 0.0f);
        // Both matrix slots hold the pose.
        EXPECT_FLOAT_EQ(slot_pose(p[1], 0)[12], 3.0f);
        EXPECT_FLOAT_EQ(slot_pose(p[1], 1)[12], 3.0f);
        EXPECT_EQ(f32(p[1] + p_pos), 3.0f);
    }
}

TEST_F(TrailsTest, CameraFacingPartsKeepTheScaleOfTheirPose) {
    uint32_t t = spawn(object(0, 0x80000000u));
    // Staged by hand because emit_at uses a scale of 1, and only after object(), which writes to
    // the same scratch matrix.
    translation(k_scratch, 1, 2, 3, 0.5f);
    call(game::fx_emit_part, {k_system, t, k_scratch});
    uint32_t p = parts(t).at(0);
    EXPECT_FLOAT_EQ(f32(p + p_scale), 0.5f);
    EXPECT_FLOAT_EQ(f32(p + p_scale + 8), 0.5f);
    EXPECT_EQ(f32(p + p_pos + 4), 2.0f);
}

TEST_F(TrailsTest, ObjectsAndNodesFeedTheirLivingTrails) {
    uint32_t o = object(0, 0, 7, true);  // second pose scale (2)
    uint32_t t = spawn(o);
    uint32_t other = spawn(object(1, 0));
    pose_object(o, 0, 5, 6, 7);
    // This routine is given the object's fixed-point matrix in slot 0, while fx_emit_from_node
    // below is given an array of float matrices.
    call(game::fx_emit_from_object, {k_system, o, o + 0x48});
    ASSERT_EQ(parts(t).size(), 1u);
    EXPECT_TRUE(parts(other).empty());
    uint32_t p = parts(t)[0];
    // The scale of 2 reaches the axis rows but not the translation: x stays 5 rather than 10.
    EXPECT_FLOAT_EQ(f32(p + p_pos), 5.0f);
    EXPECT_FLOAT_EQ(slot_pose(p, 0)[0], 2.0f);  // rows scaled by the second scale
    put_f32(t + t_life, 0.0f);
    call(game::fx_emit_from_object, {k_system, o, o + 0x48});
    EXPECT_EQ(parts(t).size(), 1u);  // no life left: not fed

    // An actor trail follows the node the descriptor names.
    Desc d;
    d.node = 2;
    set_descs({d});
    uint32_t a = spawn(object(2, 0));
    // The trail was spawned for an object, so owner and flags are rewritten to make it an actor's:
    // flag 1 in place of 2.
    kalvo::write_u32(rdram, a + t_owner, k_actor);
    kalvo::write_u32(rdram, a + t_flags, 1);
    const uint32_t nodes = k_scratch + 0x800;
    // Node n stands at x = 10 * n, so the expected 20 can only come from node 2.
    for (uint32_t n = 0; n < 3; ++n) translation(nodes + 64 * n, 10.0f * n, 0, 0);
    call(game::fx_emit_from_node, {k_system, k_actor, nodes});
    ASSERT_EQ(parts(a).size(), 1u);
    EXPECT_FLOAT_EQ(f32(parts(a)[0] + p_pos), 20.0f);
}

TEST_F(TrailsTest, AnObjectGoingAwayLeavesItsLastPose) {
    // Keyed: the bound part takes the object's pose of this frame, waits for the
    // draw in the other slot's frame, and its timer restarts.
    uint32_t o = object(0, 0x10000);
    uint32_t keyed = spawn(o);
    uint32_t p = parts(keyed).at(0);
    // Lowered from 4 so that the restart of the timer can be seen.
    put_f32(p + p_timer, 1.0f);
    pose_object(o, 0, 8, 0, 0);
    // Owned: a last part, then detached with its count lowered.
    uint32_t owned_object = object(1, 0);
    uint32_t owned = spawn(owned_object);
    pose_object(owned_object, 0, 3, 0, 0);
    // Only `o` goes away here. The second trail must stay without parts until its own object is
    // passed in.
    call(game::fx_update_for_owner, {k_system, o});
    // All ones replace the object's address: the part is no longer bound, but still marked as
    // waiting for the draw.
    EXPECT_EQ(u32(p + p_bound), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(f32(p + p_pos), 8.0f);
    EXPECT_FLOAT_EQ(slot_pose(p, 0)[12], 8.0f);
    EXPECT_FLOAT_EQ(f32(p + p_timer), 4.0f);
    EXPECT_TRUE(parts(owned).empty());

    call(game::fx_update_for_owner, {k_system, owned_object});
    ASSERT_EQ(parts(owned).size(), 1u);
    EXPECT_FLOAT_EQ(f32(parts(owned)[0] + p_pos), 3.0f);
    EXPECT_EQ(u32(owned + t_owner), 0u);
    EXPECT_EQ(u8(owned_object + 0x1B1), 0);
}

TEST_F(TrailsTest, AtLifeZeroAllPartsFadeStayCountedAndGoBelowTheFloor) {
    uint32_t t = spawn(object(0, 0));
    emit_at(t, 0, 0, 0);
    emit_at(t, 2, 0, 0);
    emit_at(t, 3, 0, 0);
    // With a step of 1 this life is used up in the next update. The timers then jump from 4 to -1
    // instead of ageing to 3, and fall by 1 with each update after that.
    put_f32(t + t_life, 0.5f);
    // The life runs out in this update: every live part fades at once.
    EXPECT_EQ(update(t), 1u);
    std::vector<uint32_t> p = parts(t);
    ASSERT_EQ(p.size(), 3u);
    for (uint32_t part : p) EXPECT_FLOAT_EQ(f32(part + p_timer), -1.0f);
    // Fading parts still count towards the length, 2 + 1 = 3, until they are freed.
    EXPECT_FLOAT_EQ(f32(t + t_length), 3.0f);
    update(t);
    EXPECT_EQ(parts(t).size(), 3u);  // -2: still above the floor of -2.5
    EXPECT_EQ(update(t), 0u);        // -3: all freed, nothing left to keep
    EXPECT_TRUE(parts(t).empty());
    EXPECT_EQ(part_free_count(), 96u);
    EXPECT_FLOAT_EQ(f32(t + t_length), 0.0f);
}

TEST_F(TrailsTest, LivingPartsAgeByTheTrailsTimeAndStopAtZero) {
    uint32_t t = spawn(object(0, 0));
    emit_at(t, 0, 0, 0);
    put_f32(k_frame_time, 0.5f);
    put_f32(k_object_scale, 4.0f);
    update(t);
    uint32_t p = parts(t).at(0);
    EXPECT_FLOAT_EQ(f32(p + p_timer), 2.0f);  // 4 - 0.5 x 4
    EXPECT_FLOAT_EQ(f32(t + t_clock), 2.0f);
    EXPECT_FLOAT_EQ(f32(t + t_life), 8.0f);
    EXPECT_EQ(f32(k_frame_time), 0.5f);  // the frame's step is back
    // The step is now 1 x 4 = 4, which takes the life from 8 to 4 and the clock from 2 to 6.
    put_f32(k_frame_time, 1.0f);
    update(t);
    EXPECT_EQ(f32(p + p_timer), 0.0f);  // 2 - 4 stops at 0
    // An actor trail also runs at the actors' scale; a negative gate holds the clock.
    kalvo::write_u32(rdram, t + t_flags, 3);
    kalvo::write_u32(rdram, t + t_owner, k_actor);
    // Marks the actor as posed; without this bit the update would detach the trail from it.
    kalvo::write_u32(rdram, k_actor + 0xF4, 0x10000);
    put_f32(k_actor_scale, 0.25f);
    put_f32(t + t_gate, -1.0f);
    update(t);
    EXPECT_FLOAT_EQ(f32(t + t_life), 3.0f);  // 4 - 1 x 4 x 0.25
    EXPECT_FLOAT_EQ(f32(t + t_clock), 6.0f);
    EXPECT_EQ(f32(k_frame_time), 1.0f);
}

TEST_F(TrailsTest, DetachingLowersTheOwnersCountAndRaisesTheLife) {
    struct Case {
        uint32_t flags;
        uint8_t object_count, actor_count;  // before
        uint8_t object_after, actor_after;
    };
    // A keyed trail's owner is the launcher, whose bytes are no trail counts.
    const Case cases[] = {
        {2, 3, 3, 2, 3}, {1, 3, 3, 3, 2}, {3, 3, 3, 2, 2}, {2, 0, 0, 0, 0}, {10, 3, 3, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The first pool record is filled in by hand without a spawn, so it needs its descriptor
        // address too: the block's only entry, at +12.
        uint32_t t = k_system + 0x6A94;
        kalvo::write_u32(rdram, t + t_desc, k_descs + 12);
        kalvo::write_u32(rdram, t + t_flags, c.flags);
        kalvo::write_u32(rdram, t + t_owner, k_actor);
        kalvo::write_u8(rdram, k_actor + 0x1B1, c.object_count);
        kalvo::write_u8(rdram, k_actor + 0x137, c.actor_count);
        put_f32(t + t_life, 0.5f);
        call(game::fx_detach, {t});
        EXPECT_EQ(u32(t + t_owner), 0u);
        EXPECT_EQ(u8(k_actor + 0x1B1), c.object_after);
        EXPECT_EQ(u8(k_actor + 0x137), c.actor_after);
        // Raised from 0.5 to 2, the same value as the default descriptor's fade.
        EXPECT_EQ(f32(t + t_life), 2.0f);
    }
    // A longer life stays.
    uint32_t t = spawn(object(0, 0));
    call(game::fx_detach, {t});
    EXPECT_EQ(f32(t + t_life), 10.0f);
}

TEST_F(TrailsTest, ATrailIsReleasedWithoutPartsUnlessLivingAndOwned) {
    struct Case {
        bool part, owned;
        float life;
        uint32_t keep;
    };
    // In order: a part alone keeps the trail, even with no life or owner; life and owner together
    // keep it without parts; life without an owner does not; and a life of 0.5 runs out within
    // this update, so the owner no longer helps.
    const Case cases[] = {{true, false, 0.0f, 1}, {false, true, 5.0f, 1}, {false, false, 5.0f, 0}, {false, true, 0.5f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.part << c.owned << c.life);
        uint32_t o = object(0, 0);
        uint32_t t = spawn(o);
        if (c.part) emit_at(t, 0, 0, 0);
        // Clearing the field directly bypasses fx_detach, so the object's count keeps the 1 from
        // the spawn. That is why the release below expects 1 for an unowned trail and 0 for an
        // owned one.
        if (!c.owned) kalvo::write_u32(rdram, t + t_owner, 0);
        put_f32(t + t_life, c.life);
        uint32_t free_before = trail_free_count();
        call(game::fx_update_all, {k_system});
        EXPECT_EQ(active_count(), c.keep);
        EXPECT_EQ(trail_free_count(), free_before + 1 - c.keep);
        if (c.keep == 0) {
            EXPECT_EQ(u32(k_trail_free + 4), t);  // back at the free list's tail
            EXPECT_EQ(u8(o + 0x1B1), c.owned ? 0 : 1);  // detached on the way
        }
        // Empties the active list again, since the next case compares the count with a single
        // trail.
        call(game::fx_system_init, {k_system});
    }
}

TEST_F(TrailsTest, AnActorTrailDetachesWhenItsActorWasNotPosed) {
    uint32_t t = spawn(object(0, 0));
    // The part keeps the trail from being released once it has lost its owner.
    emit_at(t, 0, 0, 0);
    kalvo::write_u32(rdram, t + t_flags, 1);
    kalvo::write_u32(rdram, t + t_owner, k_actor);
    kalvo::write_u8(rdram, k_actor + 0x137, 1);
    kalvo::write_u32(rdram, k_actor + 0xF4, 0x10000);
    update(t);
    EXPECT_EQ(u32(t + t_owner), k_actor);
    kalvo::write_u32(rdram, k_actor + 0xF4, 0);
    update(t);
    EXPECT_EQ(u32(t + t_owner), 0u);
    EXPECT_EQ(u8(k_actor + 0x137), 0);
}

TEST_F(TrailsTest, TheFreezeHoldsEveryTrail) {
    uint32_t t = spawn(object(0, 0));
    kalvo::write_u32(rdram, k_world_freeze, 1);
    // Goes through fx_system_update, where the freeze is tested; the other tests call the update
    // routines below it directly.
    call(game::fx_system_update, {k_system});
    EXPECT_EQ(f32(t + t_life), 10.0f);
    kalvo::write_u32(rdram, k_world_freeze, 0);
    call(game::fx_system_update, {k_system});
    EXPECT_EQ(f32(t + t_life), 9.0f);
}

TEST_F(TrailsTest, EmptyPoolsSpawnNothingButAKeyedJoinStillCounts) {
    for (uint32_t i = 0; i < 32; ++i) spawn(object(i, 0));
    EXPECT_EQ(trail_free_count(), 0u);
    uint32_t late = object(40, 0);
    call(game::fx_spawn_attached, {k_system, late, 0});
    EXPECT_EQ(active_count(), 32u);
    // A refused spawn must leave the count alone, or the object would claim a trail that does not
    // exist.
    EXPECT_EQ(u8(late + 0x1B1), 0);

    // No free part: laying one down changes nothing, a keyed join still counts.
    call(game::fx_system_init, {k_system});
    uint32_t t = spawn(object(0, 0));
    // Parts at x = 0 to 95 use up the pool and make a length of 95. One more at x = 500 would add
    // 405, so an unchanged length shows that the refusal comes before any bookkeeping.
    for (uint32_t i = 0; i < 96; ++i) emit_at(t, static_cast<float>(i), 0, 0);
    float length = f32(t + t_length);
    translation(k_scratch, 500, 0, 0);
    EXPECT_EQ(call(game::fx_emit_part, {k_system, t, k_scratch}).v0, 0u);
    EXPECT_EQ(parts(t).size(), 96u);
    EXPECT_EQ(f32(t + t_length), length);
    uint32_t keyed = object(1, 0x10000);
    // Trail records are still free, so the keyed trail is made and counted although no part can be
    // bound to the object.
    uint32_t kt = spawn(keyed);
    EXPECT_TRUE(parts(kt).empty());
    EXPECT_EQ(u8(keyed + 0x1B1), 1);
}

TEST_F(TrailsTest, ADescriptorIndexOutsideTheBlockSpawnsNothing) {
    uint32_t o = object(0, 0x10000);
    // The block has one descriptor, so 1 is the first index outside it. The other two are negative
    // as signed numbers, and 4 * 0x80000000 wraps to 0 in 32 bits, which would lead back to entry
    // 0 without a range check.
    for (uint32_t index : {1u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(index);
        call(game::fx_spawn_attached, {k_system, o, index});
        EXPECT_EQ(active_count(), 0u);
        EXPECT_EQ(u8(o + 0x1B1), 0);
    }
}

TEST_F(TrailsTest, FindAndDetachByOwner) {
    uint32_t a = spawn(object(0, 0x10000, 7));
    uint32_t b = spawn(object(1, 0));
    EXPECT_EQ(call(game::fx_find_keyed, {k_system, k_launcher, 7}).v0, a);
    EXPECT_EQ(call(game::fx_find_keyed, {k_system, k_launcher, 8}).v0, 0u);
    // The address is that of object 1, which owns its trail itself. The keyed trail belongs to the
    // launcher, so it keeps its owner.
    call(game::fx_detach_owner, {k_system, k_objects + k_object_size});
    EXPECT_EQ(u32(b + t_owner), 0u);
    EXPECT_EQ(u32(a + t_owner), k_launcher);
}

}  // namespace
