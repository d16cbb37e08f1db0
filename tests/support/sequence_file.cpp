/*
 * Builds the stored bytes of a sequence file from plain structs, and works out in double precision
 * where its camera should be. On the storing side, `file` puts the definition table first and
 * nests the result of `stored` for each sequence behind it. On the maths side, `track_at` picks a
 * shot, `path_keys` turns its points into keys with a spline per coordinate, and `path_at`
 * evaluates them; the field-of-view and overlay functions read their tracks directly. Nothing is
 * cached: the keys are rebuilt on each call of `track_at`.
 */
#include "support/sequence_file.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace fh_test {

namespace {
uint32_t fbits(float v) { return std::bit_cast<uint32_t>(v); }

DataBlock point_array(const std::vector<SequenceFile::Point>& points) {
    std::vector<std::vector<uint8_t>> rows;
    for (const auto& p : points) rows.push_back(be_words({fbits(p[0]), fbits(p[1]), fbits(p[2])}));
    return DataBlock::array(12, rows);
}
DataBlock float_array(const std::vector<float>& values) {
    std::vector<std::vector<uint8_t>> rows;
    for (float v : values) rows.push_back(be_words({fbits(v)}));
    return DataBlock::array(4, rows);
}
}  // namespace

DataBlock SequenceFile::Sequence::stored() const {
    std::vector<DataBlock> raw;
    // The order inside a shot is fixed: eye points, eye times, target points, target times, then
    // one block with the two held flags.
    for (const Shot& s : shots)
        raw.push_back(DataBlock::offsets({point_array(s.eye), float_array(s.eye_times), point_array(s.target),
                                          float_array(s.target_times), DataBlock::words({s.eye_held, s.target_held})}));
    std::vector<std::vector<uint8_t>> o, e, f;
    // The time is the last word of an overlay or field-of-view row but the first of an event row.
    // The row sizes given below follow from the word counts: 5 words are 20 bytes, 3 are 12 and 2
    // are 8.
    for (const OverlayKey& k : overlay) o.push_back(be_words({fbits(k.r), fbits(k.g), fbits(k.b), fbits(k.a), fbits(k.time)}));
    for (const Event& k : events) e.push_back(be_words({fbits(k.time), static_cast<uint32_t>(k.list), k.index}));
    for (const FovKey& k : fov) f.push_back(be_words({fbits(k.value), fbits(k.time)}));
    return DataBlock::offsets({DataBlock::offsets(raw), DataBlock::array(20, o), DataBlock::array(12, e), DataBlock::array(8, f)});
}

DataBlock SequenceFile::file() const {
    std::vector<std::vector<uint8_t>> rows;
    for (const Definition& d : defs) {
        std::vector<uint8_t> row = be_words({d.level, d.key, d.kind, d.flags});
        // The four words fill 16 bytes and zeros pad the row to 0x38 (56), so `range` starts
        // there. The four tail words then end the row at 72, the element size passed to the array
        // below.
        row.resize(0x38, 0);
        const auto tail = be_words({fbits(d.range), fbits(d.aspect), d.listener, d.music});
        row.insert(row.end(), tail.begin(), tail.end());
        rows.push_back(row);
    }
    std::vector<DataBlock> entries = {DataBlock::array(72, rows)};
    for (const Sequence& s : sequences) entries.push_back(s.stored());
    return DataBlock::offsets(entries);
}

namespace sequence_maths {

std::vector<double> natural_spline(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    std::vector<double> m(n, 0.0);
    if (n < 3) return m;
    // Only neighbours are compared, since only their difference is divided by below. One repeated
    // abscissa leaves the whole result zero, which turns the spline into straight lines.
    for (size_t i = 0; i + 1 < n; ++i)
        if (x[i + 1] == x[i]) return m;
    // The (n - 2) x (n - 2) tridiagonal system of the inner points, solved by
    // Gaussian elimination on full rows.
    const size_t k = n - 2;
    std::vector<std::vector<double>> a(k, std::vector<double>(k + 1, 0.0));
    // Row r belongs to inner point r + 1, and column k holds the right-hand side. The second
    // derivatives at both ends stay 0, which makes the spline natural. For x = 0, 1, 2 and y = 0,
    // 1, 0 the single row is 4 * m[1] = -12, so m[1] = -3.
    for (size_t r = 0; r < k; ++r) {
        const size_t i = r + 1;
        const double h0 = x[i] - x[i - 1], h1 = x[i + 1] - x[i];
        if (r > 0) a[r][r - 1] = h0;
        a[r][r] = 2 * (h0 + h1);
        if (r + 1 < k) a[r][r + 1] = h1;
        a[r][k] = 6 * ((y[i + 1] - y[i]) / h1 - (y[i] - y[i - 1]) / h0);
    }
    for (size_t c = 0; c < k; ++c)
        for (size_t r = c + 1; r < k; ++r) {
            // No row exchange is needed while x increases: each diagonal term 2 * (h0 + h1) is
            // larger than its neighbours h0 and h1 together, so the pivot cannot become zero.
            const double f = a[r][c] / a[c][c];
            for (size_t j = c; j <= k; ++j) a[r][j] -= f * a[c][j];
        }
    for (size_t r = k; r-- > 0;) {
        double v = a[r][k];
        for (size_t j = r + 1; j < k; ++j) v -= a[r][j] * m[j + 1];
        m[r + 1] = v / a[r][r];
    }
    return m;
}

std::vector<Key> path_keys(const std::vector<SequenceFile::Point>& points, const std::vector<float>& times) {
    std::vector<Key> keys(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        for (int c = 0; c < 3; ++c) keys[i].p[c] = points[i][c];
        // A single point ignores its time list, which may then be empty. With more points, `times`
        // must hold at least one entry per point.
        keys[i].time = points.size() == 1 ? 0.0 : times[i];
        if (i > 0) {
            double s = 0;
            for (int c = 0; c < 3; ++c) s += (keys[i].p[c] - keys[i - 1].p[c]) * (keys[i].p[c] - keys[i - 1].p[c]);
            // Distances add up straight chords, not arc lengths: (0, 0, 0) then (3, 4, 0) gives 0
            // and 5. Two equal points in a row repeat a distance, and `natural_spline` then
            // returns zeros for the whole path.
            keys[i].distance = keys[i - 1].distance + std::sqrt(s);
        }
    }
    std::vector<double> d;
    for (const Key& k : keys) d.push_back(k.distance);
    for (int c = 0; c < 3; ++c) {
        std::vector<double> v;
        for (const Key& k : keys) v.push_back(k.p[c]);
        const auto m = natural_spline(d, v);
        for (size_t i = 0; i < keys.size(); ++i) keys[i].second[c] = m[i];
    }
    return keys;
}

std::array<double, 3> path_at(const std::vector<Key>& k, double t) {
    const size_t n = k.size();
    if (n == 0) return {0, 0, 0};
    if (n == 1 || t <= k[0].time) return k[0].p;
    if (t >= k[n - 1].time) return k[n - 1].p;
    // The search stops at n - 2 at the latest, so k[i + 1] exists.
    size_t i = 0;
    while (i + 2 < n && !(k[i].time <= t && t < k[i + 1].time)) ++i;
    const double u = k[i + 1].time != k[i].time ? (t - k[i].time) / (k[i + 1].time - k[i].time) : 0.0;
    const double d = k[i + 1].distance - k[i].distance;
    const double d_prev = i > 0 ? k[i].distance - k[i - 1].distance : 0.0;
    const double d_next = i + 2 < n ? k[i + 2].distance - k[i + 1].distance : 0.0;
    // A missing neighbour counts as distance 0, so the path starts and ends with slope 0. For
    // distances 0, 10, 14 in the first segment, m0 = 0 and m1 = 4; at u = 0.5 the eased distance
    // is 5 - 0.125 * 4 = 4.5.
    const double m0 = std::min(d, d_prev), m1 = std::min(d, d_next);
    // Hermite basis with slopes m0, m1 from s[i] to s[i + 1].
    const double h00 = 2 * u * u * u - 3 * u * u + 1, h01 = -2 * u * u * u + 3 * u * u;
    const double h10 = u * u * u - 2 * u * u + u, h11 = u * u * u - u * u;
    const double s = h00 * k[i].distance + h01 * k[i + 1].distance + h10 * m0 + h11 * m1;
    size_t j = 0;
    while (j + 1 < n && !(k[j].distance <= s && s < k[j + 1].distance)) ++j;
    // A distance equal to the path's full length fits no half-open interval, so the last segment
    // takes it.
    if (j + 1 == n) j = n - 2;
    const double h = k[j + 1].distance - k[j].distance;
    const double b = h != 0 ? (s - k[j].distance) / h : 0.0, a = 1 - b;
    // Cubic spline from values and second derivatives, with the segment length h. With values 0
    // and 1, second derivatives 0 and -3, and h = 1, the middle gives 0.5 + 0.375 * 3 / 6 =
    // 0.6875.
    std::array<double, 3> out{};
    for (int c = 0; c < 3; ++c)
        out[c] = a * k[j].p[c] + b * k[j + 1].p[c] +
                 ((a * a * a - a) * k[j].second[c] + (b * b * b - b) * k[j + 1].second[c]) * h * h / 6;
    return out;
}

std::array<double, 3> track_at(const SequenceFile::Sequence& seq, double t, bool eye) {
    if (seq.shots.empty()) return {0, 0, 0};
    double start = 0;
    for (size_t s = 0; s < seq.shots.size(); ++s) {
        const auto& shot = seq.shots[s];
        const auto keys = eye ? path_keys(shot.eye, shot.eye_times) : path_keys(shot.target, shot.target_times);
        const double end = start + (keys.empty() ? 0.0 : keys.back().time);
        // A time on the border of two shots belongs to the earlier one, and a time past the end
        // goes to the last shot, where `path_at` clamps it. With shots of length 2 and 3, t = 2 is
        // the end of the first and t = 4 is time 2 in the second.
        if ((s == 0 && t <= start) || (start <= t && t <= end) || s + 1 == seq.shots.size()) {
            // A held track stays at its path's time 0, but its last key time still counts towards
            // the start of the next shot.
            const bool held = (eye ? shot.eye_held : shot.target_held) != 0;
            return path_at(keys, held ? 0.0 : t - start);
        }
        start = end;
    }
    return {0, 0, 0};
}

double fov_at(const SequenceFile::Sequence& seq, double t, double fallback) {
    const auto& k = seq.fov;
    if (k.empty()) return fallback;
    if (t <= k.front().time) return k.front().value;
    if (t >= k.back().time) return k.back().value;
    // The two clamps above ensure that the search ends inside the track and that k[i - 1].time < t
    // <= k[i].time, so the divisor below is positive.
    size_t i = 1;
    while (k[i].time < t) ++i;
    const double u = (t - k[i - 1].time) / (k[i].time - k[i - 1].time);
    // Smoothstep weight of the later key: u = 0.25 gives 0.1875 - 0.03125 = 0.15625.
    const double w = 3 * u * u - 2 * u * u * u;
    return w * k[i].value + (1 - w) * k[i - 1].value;
}

std::array<double, 4> overlay_at(const SequenceFile::Sequence& seq, double t) {
    const auto& k = seq.overlay;
    auto of = [](const SequenceFile::OverlayKey& o) { return std::array<double, 4>{o.r, o.g, o.b, o.a}; };
    if (k.empty()) return {0, 0, 0, 0};
    if (t <= k.front().time) return of(k.front());
    if (t >= k.back().time) return of(k.back());
    size_t i = 1;
    while (k[i].time < t) ++i;
    const double u = (t - k[i - 1].time) / (k[i].time - k[i - 1].time);
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) out[c] = (1 - u) * of(k[i - 1])[c] + u * of(k[i])[c];
    return out;
}

double heading(const std::array<double, 3>& d) { return std::atan2(-d[0], -d[2]); }
// The direction need not be normalised but must not have zero length. Pointing up gives a negative
// value: (0, 1, 0) yields minus a quarter turn.
double pitch(const std::array<double, 3>& d) {
    return -std::asin(d[1] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
}

}  // namespace sequence_maths

}  // namespace fh_test
