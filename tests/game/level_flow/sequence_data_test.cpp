// The stored sequence's conversion into its run-time form, the path keys with
// their spline coefficients against a double-precision solve, the failures that
// leave the handle empty, and the accessors of the loaded sequence.
#include <gtest/gtest.h>

#include <cmath>

#include "sequence_fixture.h"

namespace level_flow_test {
namespace sequence_data_test {

using fh_test::SequenceFile;
using kalvo::read_f32;
using kalvo::read_u32;
namespace maths = fh_test::sequence_maths;

// Writes stored sequences and path points into console memory, runs the conversion or the key
// builder on them, and checks the resulting blocks word by word. A block starts with a count
// followed by offsets from its own start, and an array with its item size and count, so most tests
// work by following offsets from the entry that the handle holds after loading. The failure test
// makes the resource cache or the heap refuse and then looks at the handle and at what was freed.
// The accessor test also needs the record's data pointer, which it sets itself.
constexpr uint32_t stored_at = 0x80560000, handle = 0x80561000, points_at = 0x80562000, times_at = 0x80563000,
                   out_at = 0x80564000;

::testing::AssertionResult near(double got, double want) {
    // The margin is 1e-4 of the wanted value but at least 1e-4 itself, so coefficients near 0 are
    // not held to an impossible relative error.
    if (std::fabs(got - want) <= 1e-4 * std::max(1.0, std::fabs(want))) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not " << want;
}

// Builds a shot with the given numbers of keys. The eye's x grows as i squared, so three or more
// keys make a path that bends. Only the eye is held, which lets a test tell the two held words
// apart.
SequenceFile::Shot shot(size_t eye, size_t target) {
    SequenceFile::Shot s;
    for (size_t i = 0; i < eye; ++i) {
        s.eye.push_back({static_cast<float>(i * i), 1.0f, -static_cast<float>(i)});
        s.eye_times.push_back(static_cast<float>(i));
    }
    for (size_t i = 0; i < target; ++i) {
        s.target.push_back({0.0f, static_cast<float>(i), 3.0f});
        s.target_times.push_back(0.5f * static_cast<float>(i));
    }
    s.eye_held = 1;
    return s;
}

class SequenceDataTest : public SequenceTest {
protected:
    // The stored sequence in a loaded entry whose handle the post-load routine gets.
    uint32_t load(const SequenceFile::Sequence& s) {
        s.stored().write(rdram, stored_at);
        // The handle holds the stored entry only until the post-load routine replaces it, so the
        // entry is returned for tests that check what became of it.
        const uint32_t e = cache.entry_for(stored_at);
        kalvo::write_u32(rdram, handle, e);
        call(game::levelflow_seq_postload, {0, handle});
        return e;
    }
    // Offsets follow the count word, so number i is at 4 + 4i. One more than the count is stored,
    // and the last marks the block's end.
    uint32_t offset(uint32_t block, uint32_t i) const { return read_u32(rdram, block + 4 + 4 * i); }
    // n path keys from points and times, built by path_build_keys at out_at.
    void build(const std::vector<SequenceFile::Point>& points, const std::vector<float>& times) {
        auto p = at(points_at);
        for (const auto& pt : points) p.f32(pt[0]).f32(pt[1]).f32(pt[2]);
        auto t = at(times_at);
        for (float v : times) t.f32(v);
        EXPECT_EQ(call(game::path_build_keys, {static_cast<uint32_t>(points.size()), points_at, times_at, out_at}).v0, 1u);
    }
    // Keys are 36 bytes behind an 8-byte header: the point at 0, its spline coefficients at 0x0C,
    // the distance at 0x18, the time at 0x1C and the timing coefficient at 0x20. For example
    // key(2, 0x0C) reads out_at + 8 + 72 + 12.
    float key(uint32_t i, uint32_t field) const { return read_f32(rdram, out_at + 8 + 36 * i + field); }
};

TEST_F(SequenceDataTest, ConversionLaysOutShotsAndCopiesTheTracks) {
    SequenceFile::Sequence s;
    // The two shots differ in all their key counts, so their sizes differ too. An array takes 8
    // bytes plus 36 per key: shot 0 is 24 + 116 + 80 + 8 = 228 bytes and shot 1 is 24 + 188 + 152
    // + 8 = 372.
    s.shots = {shot(3, 2), shot(5, 4)};
    s.overlay = {{1, 0, 0, 0.5f, -2}, {0, 1, 0, 1, 5}};
    s.events = {{-3, 0, 1}, {1, 1, 2}, {6, 0, 3}};
    s.fov = {{45, 0}, {60, 5}};
    const uint32_t stored_entry = load(s);

    const uint32_t converted = read_u32(rdram, handle);
    ASSERT_NE(converted, stored_entry);
    const uint32_t d = read_u32(rdram, converted);
    // Header 24; shots 16 + 228 + 372; the tracks at their array sizes.
    const uint32_t want_top[] = {24, 24 + 616, 640 + 48, 688 + 44, 732 + 24};
    EXPECT_EQ(read_u32(rdram, d), 4u);
    // Four parts have five offsets, the last being the end of the block. The overlay takes 8 + 2 x
    // 20 = 48 bytes, the events 8 + 3 x 12 = 44 and the field of view 8 + 2 x 8 = 24, which ends
    // at 756, the size asked of the cache.
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(offset(d, i), want_top[i]) << i;
    EXPECT_EQ(cache.last_alloc_size(), 756u);
    const uint32_t shots = d + 24;
    const uint32_t want_shots[] = {16, 16 + 228, 16 + 600};
    EXPECT_EQ(read_u32(rdram, shots), 2u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(offset(shots, i), want_shots[i]) << i;
    // Shot 1: 5 eye keys, 4 target keys, the held words.
    const uint32_t shot1 = shots + 244;
    const uint32_t want_shot[] = {24, 24 + 188, 212 + 152, 364 + 8};
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(offset(shot1, i), want_shot[i]) << i;
    EXPECT_EQ(read_u32(rdram, shot1 + 24), 36u);
    EXPECT_EQ(read_u32(rdram, shot1 + 28), 5u);
    EXPECT_EQ(read_u32(rdram, shot1 + 212 + 4), 4u);
    // The held words close the shot, the eye's first and then the target's.
    EXPECT_EQ(read_u32(rdram, shot1 + 364), 1u);
    EXPECT_EQ(read_u32(rdram, shot1 + 368), 0u);
    // The tracks are byte copies of the stored ones.
    const uint32_t stored_overlay = stored_at + read_u32(rdram, stored_at + 8);
    // Overlay, events and field of view lie next to each other in both forms, so one run of 116
    // bytes from the overlay's start covers all three.
    for (uint32_t i = 0; i < 48 + 44 + 24; i += 4)
        EXPECT_EQ(read_u32(rdram, d + 640 + i), read_u32(rdram, stored_overlay + i)) << i;
    // The stored form is let go of, and every scratch array is back.
    EXPECT_EQ(cache.dropped(), std::vector<uint32_t>{stored_entry});
    EXPECT_TRUE(heap_live().empty());
    // Without this the empty set above would also pass if no scratch array had ever been taken.
    EXPECT_FALSE(heap_taken.empty());
}

TEST_F(SequenceDataTest, KeysCarryDistancesAndTheNaturalSpline) {
    const std::vector<SequenceFile::Point> points = {{0, 0, 0}, {1, 2, 0}, {4, 2, 1}, {5, -1, 3}, {9, 0, 3}};
    // The gaps between the times are uneven, 0.5, 1.5, 0.25 and 1.75, so a solve that assumed
    // equal spacing would not match.
    const std::vector<float> times = {0, 0.5f, 2, 2.25f, 4};
    build(points, times);
    EXPECT_EQ(read_u32(rdram, out_at), 36u);
    EXPECT_EQ(read_u32(rdram, out_at + 4), 5u);
    const auto want = maths::path_keys(points, times);
    std::vector<double> distances, seconds;
    for (const auto& k : want) distances.push_back(k.distance);
    // The timing has a solve of its own, from the times and the distances travelled, apart from
    // the one for the points.
    const auto timing = maths::natural_spline(std::vector<double>(times.begin(), times.end()), distances);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        for (uint32_t c = 0; c < 3; ++c) {
            // Points and times are copied and must match exactly; distances and coefficients are
            // computed in single precision and only have to be near.
            EXPECT_EQ(key(i, 4 * c), points[i][c]);
            EXPECT_TRUE(near(key(i, 0x0C + 4 * c), want[i].second[c]));
        }
        EXPECT_TRUE(near(key(i, 0x18), want[i].distance));
        EXPECT_EQ(key(i, 0x1C), times[i]);
        EXPECT_TRUE(near(key(i, 0x20), timing[i]));
    }
    // The inner points bend the path: the solve is not trivially zero.
    EXPECT_GT(std::fabs(key(2, 0x0C)), 0.1f);
    EXPECT_TRUE(heap_live().empty());
}

TEST_F(SequenceDataTest, DegeneratePathsHaveNoCurve) {
    struct Case {
        const char* name;
        std::vector<SequenceFile::Point> points;
        std::vector<float> times;
        bool curved, timed;  // non-zero coefficients of the points, of the timing
    };
    const Case cases[] = {
        {"one point", {{3, 4, 5}}, {7}, false, false},
        {"two points", {{0, 0, 0}, {3, 4, 0}}, {0, 2}, false, false},
        // A repeated point: the points are flat over the distance, the timing not.
        {"repeated point", {{0, 0, 0}, {2, 1, 0}, {2, 1, 0}, {5, 0, 1}}, {0, 1, 2, 3}, false, true},
        {"repeated time", {{0, 0, 0}, {2, 1, 0}, {5, 0, 1}}, {0, 1, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fill covers the header and four keys, the largest case. Its pattern is not zero as a
        // float, so a coefficient that the builder left unwritten would count as a curve.
        for (uint32_t i = 0; i < 4 * 36 + 8; i += 4) kalvo::write_u32(rdram, out_at + i, 0xDEADBEEF);
        build(c.points, c.times);
        const uint32_t n = static_cast<uint32_t>(c.points.size());
        EXPECT_EQ(read_u32(rdram, out_at + 4), n);
        // A single key's time is stored as 0, not as the 7 given.
        if (n == 1) {
            EXPECT_EQ(key(0, 0x1C), 0.0f);
        }
        bool curved = false, timed = false;
        for (uint32_t i = 0; i < n; ++i) {
            for (uint32_t f = 0x0C; f <= 0x14; f += 4) curved = curved || key(i, f) != 0.0f;
            timed = timed || key(i, 0x20) != 0.0f;
        }
        EXPECT_EQ(curved, c.curved);
        EXPECT_EQ(timed, c.timed);
    }
}

TEST_F(SequenceDataTest, FailuresLeaveTheHandleEmptyAndFreeWhatWasTaken) {
    SequenceFile::Sequence s;
    s.shots = {shot(3, 2)};
    struct Case {
        const char* name;
        bool unpack, alloc, heap;
    };
    const Case cases[] = {{"unpack", true, false, false}, {"block", false, true, false}, {"scratch", false, false, true}};
    // One step fails at a time: unpacking the stored file, allocating the converted block, and
    // allocating the scratch arrays. The outcome for the handle is the same in each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cache.fail_unpack = c.unpack;
        cache.fail_alloc = c.alloc;
        heap_full = c.heap;
        load(s);
        EXPECT_EQ(read_u32(rdram, handle), 0u);
        EXPECT_TRUE(heap_live().empty());
    }
    // The scratch failure frees the converted block it had.
    EXPECT_EQ(freed_entries().size(), 1u);

    // Counts asking for 2 GiB or more ask the heap for nothing.
    cache.fail_unpack = cache.fail_alloc = heap_full = false;
    s.stored().write(rdram, stored_at);
    const uint32_t shots = stored_at + read_u32(rdram, stored_at + 4);
    // Goes from the shots to shot 0 and on to its eye array, whose second word is the key count.
    const uint32_t eye = shots + read_u32(rdram, shots + 4) + read_u32(rdram, shots + read_u32(rdram, shots + 4) + 4);
    // 36 x 2^26 is 2415919104 bytes, above 2^31 = 2147483648, so the size is negative when taken
    // as a signed word.
    kalvo::write_u32(rdram, eye + 4, 0x4000000);  // 36 x 2^26 keys
    // The cache can serve requests again here, so an unchanged last size shows that none was made
    // and that the count alone caused the failure.
    const uint32_t before = cache.last_alloc_size();
    kalvo::write_u32(rdram, handle, cache.entry_for(stored_at));
    call(game::levelflow_seq_postload, {0, handle});
    EXPECT_EQ(read_u32(rdram, handle), 0u);
    EXPECT_EQ(cache.last_alloc_size(), before);
}

TEST_F(SequenceDataTest, AccessorsReachTheLoadedSequence) {
    // Without a loaded sequence every accessor answers 0.
    for (kalvo_func f : {game::levelflow_shot_count, game::levelflow_overlay_track, game::levelflow_fov_track})
        EXPECT_EQ(call(f).v0, 0u);
    for (kalvo_func f : {game::levelflow_shot, game::levelflow_shot_eye_keys, game::levelflow_shot_target_keys,
                         game::levelflow_shot_eye_held, game::levelflow_shot_target_held})
        EXPECT_EQ(call(f, {0}).v0, 0u);

    SequenceFile::Sequence s;
    s.shots = {shot(3, 2), shot(2, 2)};
    // Shot 1 gets held words unlike those of shot 0, so an accessor that ignored its index would
    // be caught. The 7 also shows that the word comes back as stored, not reduced to 0 or 1.
    s.shots[1].eye_held = 0;
    s.shots[1].target_held = 7;
    s.overlay = {{1, 1, 1, 1, 0}};
    s.fov = {{50, 1}};
    load(s);
    const uint32_t d = read_u32(rdram, read_u32(rdram, handle));
    // Loading fills only the handle. The accessors start from the record, so its pointer has to be
    // set before they can find the data.
    kalvo::write_u32(rdram, record + lf::seq_data_ptr, d);
    const uint32_t shots = d + 24, shot1 = shots + read_u32(rdram, shots + 8);
    EXPECT_EQ(call(game::levelflow_shot_count).v0, 2u);
    EXPECT_EQ(call(game::levelflow_shot, {1}).v0, shot1);
    EXPECT_EQ(call(game::levelflow_shot, {2}).v0, 0u);  // past the shots
    EXPECT_EQ(call(game::levelflow_shot_eye_keys, {1}).v0, shot1 + 24);
    EXPECT_EQ(call(game::levelflow_shot_target_keys, {1}).v0, shot1 + read_u32(rdram, shot1 + 8));
    EXPECT_EQ(call(game::levelflow_shot_eye_held, {0}).v0, 1u);
    EXPECT_EQ(call(game::levelflow_shot_eye_held, {1}).v0, 0u);
    EXPECT_EQ(call(game::levelflow_shot_target_held, {1}).v0, 7u);
    // The overlay is part 1 and the field of view part 3, hence the offsets at 4 + 4 x 1 = 8 and 4
    // + 4 x 3 = 16.
    EXPECT_EQ(call(game::levelflow_overlay_track).v0, d + read_u32(rdram, d + 8));
    EXPECT_EQ(call(game::levelflow_fov_track).v0, d + read_u32(rdram, d + 16));
    const uint32_t stored_shot = stored_at + read_u32(rdram, stored_at + 4);
    // The routine is given a stored shot and answers its converted size: 3 + 2 keys of 36 bytes,
    // plus 48 for the shot's header, two array headers and the held words, 228 in all.
    EXPECT_EQ(call(game::levelflow_shot_size, {stored_shot + read_u32(rdram, stored_shot + 4)}).v0, 36u * 5 + 48);
    EXPECT_EQ(call(game::blk_array_items, {0x80001230}).v0, 0x80001238u);

    // The bit test: word bit >> 5, masked to bit & 31.
    kalvo::write_u32(rdram, points_at, 0x00000001);
    kalvo::write_u32(rdram, points_at + 4, 0x80000000);
    const std::pair<uint32_t, uint32_t> bits[] = {{0, 1}, {1, 0}, {63, 0x80000000}, {32, 0}};
    // The answer is the masked word and not 0 or 1: bit 63 is the top bit of the second word and
    // gives 0x80000000.
    for (auto [bit, want] : bits) EXPECT_EQ(call(game::func_0028E89C, {points_at, bit}).v0, want) << bit;

    // Scratch arrays keep their heap entry in front of them.
    const uint32_t a = call(game::path_tmp_alloc, {40}).v0;
    ASSERT_NE(a, 0u);
    // The heap block starts 16 bytes before the array. Its first word names the entry, and the
    // entry's first word points back at the block, which is how path_tmp_free gets from an array
    // to its entry.
    const uint32_t e = read_u32(rdram, a - 16);
    EXPECT_EQ(read_u32(rdram, e), a - 16);
    call(game::path_tmp_free, {a});
    call(game::path_tmp_free, {0});
    // The entry is still the last one freed after the call with 0, so freeing a null array does
    // nothing to the heap.
    EXPECT_EQ(cache.freed().back(), e);
    heap_full = true;
    EXPECT_EQ(call(game::path_tmp_alloc, {40}).v0, 0u);
}

}  // namespace
}  // namespace level_flow_test
