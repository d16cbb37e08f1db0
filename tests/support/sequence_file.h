// Test kit: a world's sequence file in its stored form (the definition table and
// one stored sequence per definition: shots of eye and target points with their
// times, the overlay track, the event list and the field-of-view track), and the
// sequence camera's maths in double precision, written from the description of
// the path keys and not from the game's code, for tests to compare against.
//
//     fh_test::SequenceFile file;
//     auto& seq = file.add(def);                 // definition i, stored as entry i + 1
//     seq.shots.push_back({{{0, 0, 0}, {10, 0, 0}}, {0, 2}, {{0, 0, 5}}, {0}});
//     DataBlock rom = file.file();               // the offset block the world points at
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "support/data_blocks.h"

namespace fh_test {

struct SequenceFile {
    using Point = std::array<float, 3>;
    struct Shot {
        std::vector<Point> eye;
        std::vector<float> eye_times;
        std::vector<Point> target;
        std::vector<float> target_times;
        uint32_t eye_held = 0, target_held = 0;
    };
    struct OverlayKey {
        float r, g, b, a, time;
    };
    struct Event {
        float time;
        int32_t list;  // 0: trigger list 1, else list 2
        uint32_t index;
    };
    struct FovKey {
        float value, time;
    };
    struct Sequence {
        std::vector<Shot> shots;
        std::vector<OverlayKey> overlay;
        std::vector<Event> events;
        std::vector<FovKey> fov;
        // The stored form: {shots, overlay, events, FOV}.
        DataBlock stored() const;
    };
    struct Definition {
        uint32_t level = 0, key = 0, kind = 0, flags = 0;
        float range = 0.0f, aspect = 4.0f / 3.0f;
        uint32_t listener = 0, music = 0;
    };

    // Adds a definition and returns its (empty) sequence.
    Sequence& add(const Definition& def) {
        defs.push_back(def);
        return sequences.emplace_back();
    }
    // The file: entry 0 the definition table, entry i + 1 sequence i.
    DataBlock file() const;

    std::vector<Definition> defs;
    std::vector<Sequence> sequences;
};

// The sequence camera's maths in double, with the standard constants (1, 1, 1/6
// in the evaluation, 3 and 1 in the field-of-view smoothstep).
namespace sequence_maths {

// Second derivatives of the natural cubic spline through (x[i], y[i]); all zero
// for fewer than three points or a repeated abscissa.
std::vector<double> natural_spline(const std::vector<double>& x, const std::vector<double>& y);

struct Key {
    std::array<double, 3> p{}, second{};
    double distance = 0, time = 0;
};
// The keys of a stored path: cumulative distances and the spline over them.
std::vector<Key> path_keys(const std::vector<SequenceFile::Point>& points, const std::vector<float>& times);
// A path's point at time t (eased distance, then the spline at it).
std::array<double, 3> path_at(const std::vector<Key>& keys, double t);
// The eye (or target) of a sequence at sequence time t, through its shots.
std::array<double, 3> track_at(const SequenceFile::Sequence& seq, double t, bool eye);
// The field of view at t; `fallback` for an empty track.
double fov_at(const SequenceFile::Sequence& seq, double t, double fallback);
// The overlay colour and alpha at t (linear between keys, clamped at the ends).
std::array<double, 4> overlay_at(const SequenceFile::Sequence& seq, double t);
// Heading about the vertical axis, atan2(-x, -z), and the elevation -asin(y / length).
double heading(const std::array<double, 3>& dir);
double pitch(const std::array<double, 3>& dir);

}  // namespace sequence_maths

}  // namespace fh_test
