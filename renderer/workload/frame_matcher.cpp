/*
 * Pairs the transforms, cameras and tiles of one frame with those of the frame before, so that
 * motion between the two can be derived. collect sorts a frame's projection groups into clusters
 * that share a camera and a target; match then pairs world transforms by id, and after that pairs
 * clusters by camera distance. Inside a cluster pair, draws with equal keys propose transform and
 * tile candidates, and those still free are taken. Results gather in the matcher's four
 * FrameMatchState entries, which the next frame's match reads to carry motion on, so collect has
 * to run on both matchers before match.
 */
#include "workload/frame_matcher.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <xxhash.h>

#include "workload/workload.h"
#include "framebuffer/buffer_uploader.h"

namespace Vesmer {

namespace {

constexpr uint32_t NoGroupId = 0;
// Keeps a transform out of the pairing by id and leaves it to its draws; a camera with this id
// follows its cluster.
constexpr uint32_t DrawsOnlyId = 0xFFFFFFFF;
constexpr float NoCost = 3.4028235e38f;
constexpr float ClusterTolerance = 1e-6f;

// A draw of one cluster member, by its key. Member number and draw index are kept whole: a packed
// tag of 10 and 20 bits would alias past 1024 members or 2^20 draws and name another group's draw.
struct DrawEntry {
    uint64_t key = 0;
    uint32_t member = 0;
    uint32_t drawIndex = 0;
    bool pairsTransforms = false;  // some transform is paired through its draws
    bool pairsTiles = false;       // some transform lets its tiles be paired
};

struct ClusterDistance {
    uint32_t current = 0;
    uint32_t previous = 0;
    float distance = 0.0f;
};

struct Candidate {
    uint32_t current = 0;
    uint32_t previous = 0;
    // Supplies both the order for std::sort and the equality for std::unique, so current has to
    // stay declared before previous.
    auto operator<=>(const Candidate&) const = default;
};

// Ordered by current, then previous index, each pair once. Many draws of one key pair every
// draw with every other, mostly naming the same transforms again: duplicates are dropped as the
// list grows, so it stays near the number of distinct pairs.
class CandidateSet {
public:
    void clear() {
        m_items.clear();
        m_compacted = 0;
    }
    void add(const Candidate& candidate) {
        m_items.push_back(candidate);
        // The limit grows with what survived the last pass, which keeps sorting rare: the first
        // pass comes at 4096 items, and if 1000 distinct pairs remain, the next one comes at 6096.
        if (m_items.size() >= 2 * m_compacted + 4096) {
            finish();
        }
    }
    // Has to run before items() is read, since pairs added after the last compaction are unsorted
    // and may repeat.
    void finish() {
        std::sort(m_items.begin(), m_items.end());
        m_items.erase(std::unique(m_items.begin(), m_items.end()), m_items.end());
        m_compacted = m_items.size();
    }
    const std::vector<Candidate>& items() const { return m_items; }

private:
    std::vector<Candidate> m_items;
    size_t m_compacted = 0;
};

struct CostedCandidate {
    Candidate pair;
    float cost = 0.0f;
};

// Reused by every match on the workload thread; emptied at each use, storage kept.
struct MatchScratch {
    std::vector<uint32_t> changedSlots;
    std::vector<std::pair<uint32_t, uint32_t>> currentIds;
    std::vector<std::pair<uint32_t, uint32_t>> previousIds;
    std::vector<uint32_t> idZero;
    std::vector<uint32_t> unusedIdZero;
    std::vector<ClusterDistance> distances;
    std::vector<uint8_t> currentUsed;
    std::vector<uint8_t> previousUsed;
    std::vector<DrawEntry> currentDraws;
    std::vector<DrawEntry> previousDraws;
    CandidateSet transformCandidates;
    CandidateSet tileCandidates;
    std::vector<CostedCandidate> costs;
    std::vector<BufferUploadJob> jobs;
};

// One object per thread, shared by all matchers on that thread, so its contents mean something
// only within a single match.
MatchScratch& matchScratch() {
    thread_local MatchScratch scratch;
    return scratch;
}

// The group record of world transform t, or null when t or its record index is past its list.
const TransformGroup* worldGroup(const Workload& workload, uint32_t t) {
    if (t >= workload.worldGroupIndices.size() || t >= workload.worldTransforms.size()) {
        return nullptr;
    }
    const uint32_t index = workload.worldGroupIndices[t];
    return index < workload.transformGroups.size() ? &workload.transformGroups[index] : nullptr;
}

// The group record of view-projection transform v, or null.
const TransformGroup* viewGroup(const Workload& workload, uint32_t v) {
    if (v >= workload.viewProjGroupIndices.size() || v >= workload.viewTransforms.size()) {
        return nullptr;
    }
    const uint32_t index = workload.viewProjGroupIndices[v];
    return index < workload.transformGroups.size() ? &workload.transformGroups[index] : nullptr;
}

// Whether view-projection transform v exists in all three view tables.
bool hasViewTransform(const Workload& workload, uint32_t v) {
    return v < workload.viewTransforms.size() && v < workload.projTransforms.size() &&
        v < workload.viewProjTransforms.size();
}

// Lists (group id, transform) pairs for the id walk in match. Transforms left to their draws and
// those with an id whose ordering is not 0 stay out; id 0 goes to a list of its own when the
// caller asks for one.
void buildTransformIdIndex(const Workload& workload, std::vector<std::pair<uint32_t, uint32_t>>& byId,
                           std::vector<uint32_t>* idZero) {
    byId.clear();
    if (idZero != nullptr) {
        idZero->clear();
    }
    const uint32_t count = static_cast<uint32_t>(workload.worldTransforms.size());
    for (uint32_t t = 0; t < count; ++t) {
        const TransformGroup* group = worldGroup(workload, t);
        if (group == nullptr || group->groupId == DrawsOnlyId) {
            continue;
        }
        if (group->groupId == NoGroupId) {
            if (idZero != nullptr) {
                idZero->push_back(t);
            }
        } else if (group->ordering == 0) {
            byId.emplace_back(group->groupId, t);
        }
    }
    // Ascending ids; equal ids stay in transform order.
    std::stable_sort(byId.begin(), byId.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The vertices of world transform t: [first, next), or false when the workload's lists do not
// hold that range.
bool transformVertexRange(const Workload& workload, uint32_t t, uint32_t& first, uint32_t& next) {
    const std::vector<uint32_t>& starts = workload.transformFirstVertices;
    const uint32_t vertexCount = workload.vertexCount();
    if (t >= starts.size()) {
        return false;
    }
    first = starts[t];
    // The last transform runs to the end of the vertices. With starts 0, 40, 100 and 130 vertices,
    // transform 1 covers [40, 100) and transform 2 covers [100, 130).
    next = t + 1 < starts.size() ? starts[t + 1] : vertexCount;
    // Three shorts per vertex; the product is widened to 64 bits so that a large vertex number
    // cannot wrap and pass the test.
    return first <= next && next <= vertexCount && uint64_t{next} * 3 <= workload.posShorts.size();
}

// Writes the per-vertex motion of transform a (current) against b (previous) when both cover as
// many vertices and their positions changed. Answers whether velocities were written.
bool writeVelocities(Workload& current, const Workload& previous, uint32_t a, uint32_t b) {
    uint32_t first = 0;
    uint32_t next = 0;
    uint32_t previousFirst = 0;
    uint32_t previousNext = 0;
    // Vertex i of one range is set against vertex i of the other, so ranges of unequal length are
    // refused. All bounds are settled here, ahead of the raw pointers below.
    if (!transformVertexRange(current, a, first, next) ||
        !transformVertexRange(previous, b, previousFirst, previousNext) || next - first != previousNext - previousFirst ||
        uint64_t{next} * 3 > current.velShorts.size()) {
        return false;
    }
    const size_t bytes = size_t{next - first} * 3 * sizeof(int16_t);
    const int16_t* now = current.posShorts.data() + size_t{first} * 3;
    const int16_t* before = previous.posShorts.data() + size_t{previousFirst} * 3;
    // Equal hashes stand for unchanged positions: the velocities are left as they are and no
    // upload is asked for. Empty ranges end here too, since both sides hash zero bytes.
    if (XXH3_64bits(now, bytes) == XXH3_64bits(before, bytes)) {
        return false;
    }
    int16_t* velocity = current.velShorts.data() + size_t{first} * 3;
    for (size_t i = 0; i < size_t{next - first} * 3; ++i) {
        // Subtracts modulo 65536, so a coordinate that wrapped still gives a small step: from
        // 32767 to -32768 the result is 1.
        velocity[i] = static_cast<int16_t>(static_cast<uint16_t>(now[i]) - static_cast<uint16_t>(before[i]));
    }
    return true;
}

// Pairs world transform a of the current slot with b of the previous one. Answers whether
// velocities were written.
bool matchTransform(Workload& current, const Workload& previous, FrameMatchState& state,
                    const FrameMatchState* previousState, uint32_t a, uint32_t b) {
    const TransformGroup* group = worldGroup(current, a);
    if (group == nullptr || a >= state.worldMatches.size() || b >= previous.worldTransforms.size()) {
        return false;
    }
    TransformMatch& record = state.worldMatches[a];
    // The older record of b is taken over first, so that the motion it had gathered is there for
    // the updates below; copying it after them would undo their work.
    if (previousState != nullptr && b < previousState->worldMatches.size()) {
        const TransformMatch& before = previousState->worldMatches[b];
        const uint32_t previousIndex = record.previousIndex;
        const bool matched = record.matched;
        record = before;
        record.previousIndex = previousIndex;
        record.matched = matched;
    }
    const Matrix4& m = current.worldTransforms[a];
    const Matrix4& mPrevious = previous.worldTransforms[b];
    record.updateTranslation(mPrevious, m, group->position);
    record.updateRotation(mPrevious, m, group->rotation, group->scale, group->settingA);
    record.updatePerspective(mPrevious, m, group->settingB);
    record.snapshots.store(m, group->interpolationSwitch != 0);
    record.previousIndex = b;
    record.matched = true;
    // Marks b as taken, which keeps the cost loop in matchClusterPair from giving it to a second
    // transform.
    state.matchedPreviousWorld.set(b);
    // The pairing stands even when the answer is false; the answer speaks of velocities alone.
    return group->settingC != 0 && writeVelocities(current, previous, a, b);
}

// Keeps slots unique so that match uploads a slot's velocities once, however many of its
// transforms changed.
void addChangedSlot(std::vector<uint32_t>& changed, uint32_t slot) {
    if (std::find(changed.begin(), changed.end(), slot) == changed.end()) {
        changed.push_back(slot);
    }
}

// Two targets count as one when their colour buffers agree. Depth addresses matter just when both
// use depth, so a pair without depth fits with pairs of different depth addresses, and the
// relation is not transitive.
bool pairsCompatible(const FramebufferPair& a, const FramebufferPair& b) {
    if (&a == &b) {
        return true;
    }
    if (a.colorAddress != b.colorAddress || a.colorFmt != b.colorFmt || a.colorSiz != b.colorSiz ||
        a.colorWidth != b.colorWidth) {
        return false;
    }
    const bool aDepth = a.depthRead || a.depthWrite;
    const bool bDepth = b.depthRead || b.depthWrite;
    return !aDepth || !bDepth || a.depthAddress == b.depthAddress;
}

// Indexes the groups and view tables without tests; collect has checked both members with
// hasViewTransform before they get here. Comparing with the first member alone keeps small camera
// differences from adding up along the cluster.
bool fitsCluster(const Workload* workloads, const MatchCluster& cluster, const ClusterMember& candidate) {
    const ClusterMember& first = cluster.front();
    const Workload& a = workloads[first.slot & 3];
    const Workload& b = workloads[candidate.slot & 3];
    const uint32_t va = a.framebufferPairs[first.pairIndex].projectionGroups[first.groupIndex].transformIndex;
    const uint32_t vb = b.framebufferPairs[candidate.pairIndex].projectionGroups[candidate.groupIndex].transformIndex;
    return pairsCompatible(a.framebufferPairs[first.pairIndex], b.framebufferPairs[candidate.pairIndex]) &&
        matrixDistanceL1(a.viewTransforms[va], b.viewTransforms[vb]) <= ClusterTolerance &&
        matrixDistanceL1(a.projTransforms[va], b.projTransforms[vb]) <= ClusterTolerance;
}

// The first cluster that fits wins, so the order in which collect visits groups decides both the
// membership and which member stands for the cluster.
void addToClusters(const Workload* workloads, std::vector<MatchCluster>& clusters, const ClusterMember& member) {
    for (MatchCluster& cluster : clusters) {
        if (fitsCluster(workloads, cluster, member)) {
            cluster.push_back(member);
            return;
        }
    }
    clusters.push_back(MatchCluster{member});
}

// The view-projection transform of a cluster's representative, or false when it has none.
bool representativeView(const Workload* workloads, const MatchCluster& cluster, uint32_t& transform) {
    const ProjectionGroup* group = FrameMatcher::memberGroup(workloads, cluster.front());
    if (group == nullptr || !hasViewTransform(workloads[cluster.front().slot & 3], group->transformIndex)) {
        return false;
    }
    transform = group->transformIndex;
    return true;
}

void hashGroupDraws(uint32_t member, const Workload& workload, const ProjectionGroup& group,
                    std::vector<DrawEntry>& entries) {
    const uint32_t drawCount = std::min<uint32_t>(group.drawCount, static_cast<uint32_t>(group.draws.size()));
    for (uint32_t i = 0; i < drawCount; ++i) {
        const DrawCall& draw = group.draws[i];
        uint32_t h = 0;
        DrawEntry entry;
        // Transforms past the list have no record and add nothing.
        const uint32_t end = std::min<uint32_t>(uint32_t{draw.maxWorldIndex} + 1,
                                                static_cast<uint32_t>(workload.worldTransforms.size()));
        for (uint32_t t = draw.minWorldIndex; t < end; ++t) {
            const TransformGroup* record = worldGroup(workload, t);
            if (record == nullptr) {
                continue;
            }
            // Folds the ids in transform order, so the same ids in another order give another
            // value: 5 then 7 gives 162, 7 then 5 gives 226.
            h = h * 33 ^ record->groupId;
            entry.pairsTransforms = entry.pairsTransforms || record->groupId == DrawsOnlyId ||
                (record->ordering == 1 && record->groupId != NoGroupId);
            entry.pairsTiles = entry.pairsTiles || record->settingD != 0;
        }
        entry.key = FrameMatcher::drawMatchKey(draw, h);
        entry.member = member;
        entry.drawIndex = i;
        entries.push_back(entry);
    }
}

// `entry` has to come from hashGroupDraws over this same cluster, because its member number is a
// position in the cluster and is used here without a test.
const DrawCall* entryDraw(const Workload* workloads, const MatchCluster& cluster, const DrawEntry& entry) {
    const ProjectionGroup* group = FrameMatcher::memberGroup(workloads, cluster[entry.member]);
    return group != nullptr && entry.drawIndex < group->draws.size() ? &group->draws[entry.drawIndex] : nullptr;
}

void addTransformCandidates(const Workload& current, const Workload& previous, const DrawCall& draw,
                            const DrawCall& previousDraw, CandidateSet& candidates) {
    if (draw.maxWorldIndex < draw.minWorldIndex || previousDraw.maxWorldIndex < previousDraw.minWorldIndex ||
        draw.maxWorldIndex - draw.minWorldIndex != previousDraw.maxWorldIndex - previousDraw.minWorldIndex) {
        return;
    }
    // The k-th transform of one draw goes with the k-th of the other, which is why unequal lengths
    // were refused: ranges 4..6 and 9..11 propose (4, 9), (5, 10) and (6, 11), less those whose
    // ids differ.
    const uint32_t length = uint32_t{draw.maxWorldIndex} - draw.minWorldIndex + 1;
    for (uint32_t k = 0; k < length; ++k) {
        const uint32_t a = draw.minWorldIndex + k;
        const uint32_t b = previousDraw.minWorldIndex + k;
        const TransformGroup* group = worldGroup(current, a);
        const TransformGroup* previousGroup = worldGroup(previous, b);
        if (group == nullptr || previousGroup == nullptr || group->groupId != previousGroup->groupId) {
            continue;
        }
        // Transforms with a real id and ordering 0 belong to the id walk in match, and id 0 is not
        // paired at all.
        if (group->groupId == DrawsOnlyId || (group->groupId != NoGroupId && group->ordering == 1)) {
            candidates.add({a, b});
        }
    }
}

void addTileCandidates(const Workload& current, const Workload& previous, const DrawCall& draw,
                       const DrawCall& previousDraw, CandidateSet& candidates) {
    if (draw.tileCount == 0 || draw.tileCount != previousDraw.tileCount) {
        return;
    }
    for (uint32_t k = 0; k < draw.tileCount; ++k) {
        // Widened so that index plus offset cannot wrap and slip under the bounds test. Indices
        // rise with k, so the first one past either list ends the loop.
        const uint64_t a = uint64_t{draw.tileIndex} + k;
        const uint64_t b = uint64_t{previousDraw.tileIndex} + k;
        if (a >= current.drawTiles.size() || b >= previous.drawTiles.size()) {
            break;
        }
        if (current.drawTiles[a].hash == previous.drawTiles[b].hash) {
            candidates.add({static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
        }
    }
}

// The corners are not compared, because their movement is what matchTile measures.
bool sameSampling(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks && a.maskt == b.maskt &&
        a.cms == b.cms && a.cmt == b.cmt && a.shifts == b.shifts && a.shiftt == b.shiftt;
}

// Whether two rounded coordinates name the same texel after the axis' wrap.
bool wrappedEqual(long a, long b, int32_t clampMirror, int32_t mask) {
    // An axis with a non-zero mode is not treated as repeating, so no two coordinates count as the
    // same there, not even equal ones.
    if (clampMirror != 0) {
        return false;
    }
    if (mask == 0) {
        return a == b;
    }
    const long period = 4 * std::labs(static_cast<long>(mask));
    // The second modulo brings negative remainders into range. With mask 32 the period is 128, so
    // 130 and 2 agree, and -3 becomes 125.
    auto wrap = [period](long v) { return ((v % period) + period) % period; };
    return wrap(a) == wrap(b);
}

// transformMatchCost needs just the sign, which tells whether the upper 3x3 part mirrors space.
float upperDeterminant(const Matrix4& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
        m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

float length3(float x, float y, float z) {
    return std::sqrt(x * x + y * y + z * z);
}

// Vectors are rows here: row 3 of the world matrix is the object's origin, and it is multiplied
// from the left.
Float4 projectOrigin(const Matrix4& world, const Matrix4& viewProjection) {
    const Float4 t = world.row(3);
    Float4 q;
    for (int j = 0; j < 4; ++j) {
        q[j] = t.x * viewProjection[0][j] + t.y * viewProjection[1][j] + t.z * viewProjection[2][j] +
            t.w * viewProjection[3][j];
    }
    // With w close to zero the division would blow up, so the undivided result is kept instead.
    if (std::fabs(q.w) >= 1e-6f) {
        q = {q.x / q.w, q.y / q.w, q.z / q.w, 1.0f};
    }
    return q;
}

} // namespace

struct FrameMatcher::Context {
    Workload* workloads = nullptr;
    FrameMatcher* previous = nullptr;
    MatchScratch* scratch = nullptr;
    bool tilesMoved = false;
};

void MatchBits::reset(uint32_t bitCount) {
    count = bitCount;
    // Rounds up to whole 32-bit words, all clear: 33 bits take 2 words, 0 bits take none.
    words.assign((bitCount + 31) / 32, 0);
}

// Null when the member's indices lie past the live pairs or groups. The live count is held against
// the vector's size as well, since either may be the smaller. The slot is reduced to 0..3,
// matching the four states that collect makes.
const ProjectionGroup* FrameMatcher::memberGroup(const Workload* workloads, const ClusterMember& member) {
    const Workload& workload = workloads[member.slot & 3];
    const uint32_t pairCount =
        std::min<uint32_t>(workload.framebufferPairCount, static_cast<uint32_t>(workload.framebufferPairs.size()));
    if (member.pairIndex >= pairCount) {
        return nullptr;
    }
    const FramebufferPair& pair = workload.framebufferPairs[member.pairIndex];
    const uint32_t groupCount =
        std::min<uint32_t>(pair.projectionGroupCount, static_cast<uint32_t>(pair.projectionGroups.size()));
    return member.groupIndex < groupCount ? &pair.projectionGroups[member.groupIndex] : nullptr;
}

// The key covers render state, triangle count and the folded ids in `h`, but no matrices or vertex
// positions, so a draw that merely moved keeps its key from frame to frame.
uint64_t FrameMatcher::drawMatchKey(const DrawCall& draw, uint32_t h) {
    const uint32_t words[7] = {draw.combineL(), draw.combineH(), draw.otherModeL,  draw.otherModeH,
                               draw.geometryMode, draw.triangleCount, h};
    return XXH3_64bits(words, sizeof(words));
}

TransformMatchCost FrameMatcher::transformMatchCost(const Matrix4& m, const Matrix4& v, const Matrix4& mPrevious,
                                                    const Matrix4& vPrevious, const TransformMatch* previousMatch) {
    TransformMatchCost cost;
    // Determinants of opposite sign mean that one matrix mirrors and the other does not, which no
    // rotation can bridge. `valid` is not set on this path, and the caller drops costs that are
    // not valid.
    if (upperDeterminant(m) * upperDeterminant(mPrevious) < 0.0f) {
        return cost;
    }
    Float4 predicted = mPrevious.row(3);
    // Expects the last step to repeat: with x at 10 and a delta of 2 the prediction is 12, so a
    // transform now at 13 is 1 away, not 3.
    if (previousMatch != nullptr) {
        predicted.x += previousMatch->translationDelta.x;
        predicted.y += previousMatch->translationDelta.y;
        predicted.z += previousMatch->translationDelta.z;
    }
    cost.translation = length3(m[3][0] - predicted.x, m[3][1] - predicted.y, m[3][2] - predicted.z);
    cost.rotation = 0.0f;
    for (int row = 0; row < 3; ++row) {
        // Dividing by both lengths takes scale out, so each row adds one minus the cosine of its
        // turn: 0 when unchanged, 1 at a right angle, 2 when reversed. A quarter turn about one
        // axis thus costs 2 in total. A row of length zero makes the result not a number, which
        // matchClusterPair leaves out when summing.
        const float a = length3(m[row][0], m[row][1], m[row][2]);
        const float b = length3(mPrevious[row][0], mPrevious[row][1], mPrevious[row][2]);
        const float dot = (m[row][0] * mPrevious[row][0] + m[row][1] * mPrevious[row][1] +
                           m[row][2] * mPrevious[row][2]) / (a * b);
        cost.rotation += 1.0f - dot;
    }
    // Each origin goes through the camera of its own frame, so camera motion shows in this part
    // but not in the world distance above.
    const Float4 q = projectOrigin(m, v);
    const Float4 qPrevious = projectOrigin(mPrevious, vPrevious);
    cost.screen = length3(q.x - qPrevious.x, q.y - qPrevious.y, q.z - qPrevious.z);
    cost.valid = true;
    return cost;
}

// Starts the matcher afresh for one frame. It discards the earlier clusters and states, so a
// matcher serving as `previous` must not be collected again until match has read it.
void FrameMatcher::collect(Workload* workloads, const uint32_t* slotList, uint32_t count) {
    // Stays false until match runs, which tells a later match that the states hold no motion to
    // take over.
    matched = false;
    perspectiveClusters.clear();
    orthographicClusters.clear();
    slots.assign(slotList, slotList + count);
    for (const uint32_t slot : slots) {
        const Workload& workload = workloads[slot & 3];
        const uint32_t pairCount =
            std::min<uint32_t>(workload.framebufferPairCount, static_cast<uint32_t>(workload.framebufferPairs.size()));
        for (uint32_t p = 0; p < pairCount; ++p) {
            const FramebufferPair& pair = workload.framebufferPairs[p];
            const uint32_t groupCount =
                std::min<uint32_t>(pair.projectionGroupCount, static_cast<uint32_t>(pair.projectionGroups.size()));
            for (uint32_t g = 0; g < groupCount; ++g) {
                const ProjectionGroup& group = pair.projectionGroups[g];
                // A group naming no view transform has no camera to pair.
                if (!hasViewTransform(workload, group.transformIndex)) {
                    continue;
                }
                if (group.type == ProjectionGroup::Perspective) {
                    addToClusters(workloads, perspectiveClusters, {slot, p, g});
                } else if (group.type == ProjectionGroup::Orthographic) {
                    addToClusters(workloads, orthographicClusters, {slot, p, g});
                }
            }
        }
    }
    // The frame's lights (those the presets add) light every perspective group of the frame;
    // the uploaders hand each group's list to its draws.
    for (const MatchCluster& cluster : perspectiveClusters) {
        for (const ClusterMember& member : cluster) {
            Workload& workload = workloads[member.slot & 3];
            ProjectionGroup& group = workload.framebufferPairs[member.pairIndex].projectionGroups[member.groupIndex];
            for (const LightDescription& light : workload.frameLights) {
                group.addLight(light);
            }
        }
    }
    matchStates.clear();
    matchStates.resize(4);
}

bool FrameMatcher::hasViewOverride(const Workload* workloads) const {
    return std::any_of(slots.begin(), slots.end(),
                       [&](uint32_t slot) { return workloads[slot & 3].viewOverride.enabled; });
}

// Prepares the states slot by slot and pairs by id, then turns to the clusters, then uploads. The
// order matters: ids claim their transforms before draws compete for the rest, and an upload at
// the end covers the velocities of both steps.
void FrameMatcher::match(RenderWorker* worker, Workload* workloads, FrameMatcher& previous, BufferUploader* uploader,
                         bool& velocitiesUploaded, bool& tilesMoved) {
    MatchScratch& scratch = matchScratch();
    Context context{workloads, &previous, &scratch, false};
    matched = true;
    scratch.changedSlots.clear();

    // Slots are paired by their position in the two lists; a surplus slot has no partner and is
    // not prepared.
    const size_t common = std::min(slots.size(), previous.slots.size());
    for (size_t i = 0; i < common; ++i) {
        const uint32_t c = slots[i] & 3;
        const uint32_t p = previous.slots[i] & 3;
        Workload& current = workloads[c];
        const Workload& before = workloads[p];
        FrameMatchState& state = matchStates[c];
        state.previousSlot = p;
        state.interpolate = true;
        state.viewMatches.assign(current.viewProjTransforms.size(), TransformMatch());
        state.worldMatches.assign(current.worldTransforms.size(), TransformMatch());
        state.tileMatches.assign(current.rdpTiles.size(), TileMatch());
        state.matchedPreviousWorld.reset(static_cast<uint32_t>(before.worldTransforms.size()));
        state.matchedPreviousTiles.reset(static_cast<uint32_t>(before.rdpTiles.size()));

        buildTransformIdIndex(current, scratch.currentIds, &scratch.idZero);
        buildTransformIdIndex(before, scratch.previousIds, nullptr);
        // Null when the previous matcher was collected but not matched, or had no partner for that
        // slot; pairs then start from blank records.
        const FrameMatchState* previousState =
            previous.matched && previous.matchStates[p].interpolate ? &previous.matchStates[p] : nullptr;

        // Transforms with an id pair in order of appearance within one id.
        bool changed = false;
        auto a = scratch.currentIds.begin();
        auto b = scratch.previousIds.begin();
        while (a != scratch.currentIds.end() && b != scratch.previousIds.end()) {
            // Both lists rise by id, so the smaller side steps on. With current (5, 10), (5, 11),
            // (7, 12) and previous (5, 3), (7, 4), (7, 6), the pairs are 10 with 3 and 12 with 4,
            // while 11 and 6 stay unpaired here.
            if (a->first < b->first) {
                ++a;
            } else if (b->first < a->first) {
                ++b;
            } else {
                // The call stands left of ||; the other way round it would be skipped as soon as
                // one transform had changed.
                changed = matchTransform(current, before, state, previousState, a->second, b->second) || changed;
                ++a;
                ++b;
            }
        }
        if (changed) {
            addChangedSlot(scratch.changedSlots, c);
        }
        for (const uint32_t t : scratch.idZero) {
            state.worldMatches[t] = TransformMatch();
        }
    }

    // Perspective clusters go first and so have first claim on transforms that both kinds of
    // cluster draw.
    matchClusters(context, perspectiveClusters, previous.perspectiveClusters);
    matchClusters(context, orthographicClusters, previous.orthographicClusters);
    tilesMoved = context.tilesMoved;

    velocitiesUploaded = false;
    if (!scratch.changedSlots.empty() && uploader != nullptr) {
        scratch.jobs.clear();
        for (const uint32_t slot : scratch.changedSlots) {
            Workload& workload = workloads[slot];
            BufferUploadJob& job = scratch.jobs.emplace_back();
            // The job points into velShorts instead of holding a copy, so the vector must not be
            // resized while the uploader still reads through the job.
            job.source = workload.velShorts.data();
            job.first = 0;
            job.count = workload.velShorts.size();
            job.stride = sizeof(int16_t);
            job.usage = RenderBufferFlag::FORMATTED;
            job.formats = {RenderFormat::R16_SINT};
            job.destination = &workload.drawDataBuffers[VelShortsBuffer];
        }
        uploader->submit(worker, scratch.jobs);
        velocitiesUploaded = true;
    }
}

void FrameMatcher::matchClusters(Context& context, const std::vector<MatchCluster>& current,
                                 const std::vector<MatchCluster>& previous) {
    MatchScratch& scratch = *context.scratch;
    const Workload* workloads = context.workloads;
    scratch.distances.clear();
    for (uint32_t i = 0; i < current.size(); ++i) {
        uint32_t v = 0;
        if (current[i].empty() || !representativeView(workloads, current[i], v)) {
            continue;
        }
        const Workload& a = workloads[current[i].front().slot & 3];
        for (uint32_t j = 0; j < previous.size(); ++j) {
            uint32_t w = 0;
            if (previous[j].empty() || !representativeView(workloads, previous[j], w)) {
                continue;
            }
            const Workload& b = workloads[previous[j].front().slot & 3];
            const float d = matrixDistanceL1(a.viewTransforms[v], b.viewTransforms[w]) +
                matrixDistanceL1(a.projTransforms[v], b.projTransforms[w]);
            scratch.distances.push_back({i, j, d});
        }
    }
    std::stable_sort(scratch.distances.begin(), scratch.distances.end(),
                     [](const ClusterDistance& x, const ClusterDistance& y) { return x.distance < y.distance; });
    scratch.currentUsed.assign(current.size(), 0);
    scratch.previousUsed.assign(previous.size(), 0);
    // Nearest pairs are taken first, and a cluster is used once. With current 0 to previous 0 at
    // 0.1, 1 to 0 at 0.2 and 1 to 1 at 0.5, current 0 gets previous 0 and current 1 has to take
    // previous 1. There is no upper limit, so a lone cluster on both sides is paired however far
    // the camera jumped.
    for (const ClusterDistance& entry : scratch.distances) {
        if (scratch.currentUsed[entry.current] != 0 || scratch.previousUsed[entry.previous] != 0) {
            continue;
        }
        scratch.currentUsed[entry.current] = 1;
        scratch.previousUsed[entry.previous] = 1;
        matchClusterPair(context, current[entry.current], previous[entry.previous]);
    }
}

// Looks for the first member whose camera can be paired and gives its record to the members after
// it, as a cluster shares one camera. Answers whether one was found.
bool FrameMatcher::matchViews(Context& context, FrameMatchState& state, const FrameMatchState* previousState,
                              const MatchCluster& current, const MatchCluster& previous) {
    const Workload* workloads = context.workloads;
    int64_t matchedView = -1;
    for (size_t k = 0; k < current.size(); ++k) {
        const ProjectionGroup* group = memberGroup(workloads, current[k]);
        if (group == nullptr || group->transformIndex >= state.viewMatches.size()) {
            continue;
        }
        const uint32_t v = group->transformIndex;
        if (matchedView >= 0) {
            state.viewMatches[v] = state.viewMatches[static_cast<size_t>(matchedView)];
            continue;
        }
        // Members are paired by position, and a view already matched through an earlier cluster
        // keeps its record.
        if (k >= previous.size() || state.viewMatches[v].matched) {
            continue;
        }
        const Workload& workload = workloads[current[k].slot & 3];
        const Workload& before = workloads[previous[k].slot & 3];
        const ProjectionGroup* previousGroup = memberGroup(workloads, previous[k]);
        const TransformGroup* record = viewGroup(workload, v);
        TransformMatch& match = state.viewMatches[v];
        if (previousGroup == nullptr || record == nullptr || record->groupId == NoGroupId ||
            !hasViewTransform(before, previousGroup->transformIndex)) {
            match = TransformMatch();
            continue;
        }
        const uint32_t w = previousGroup->transformIndex;
        // A copy, because a camera without an id gets modes of its own below and the workload's
        // record must stay as it is.
        TransformGroup modes = *record;
        if (record->groupId == DrawsOnlyId) {
            // A camera without an id follows its cluster and is always blended, part by part.
            modes.interpolationSwitch = 0;
            modes.position = modes.rotation = modes.scale = modes.settingA = 1;
        } else {
            const TransformGroup* previousRecord = viewGroup(before, w);
            if (previousRecord == nullptr || previousRecord->groupId != record->groupId) {
                match = TransformMatch();
                continue;
            }
        }
        if (previousState != nullptr && w < previousState->viewMatches.size()) {
            match = previousState->viewMatches[w];
        }
        const Matrix4& view = workload.viewTransforms[v];
        const Matrix4& previousView = before.viewTransforms[w];
        match.updateTranslation(previousView, view, modes.position);
        match.updateRotation(previousView, view, modes.rotation, modes.scale, modes.settingA);
        match.snapshots.store(view, modes.interpolationSwitch != 0);
        match.previousIndex = w;
        match.matched = true;
        matchedView = v;
    }
    return matchedView >= 0;
}

// Works in three steps: cameras, then draws that propose candidates, then the choice among the
// candidates. Pairs made by id or by earlier cluster pairs are respected, so the order of calls
// affects the result.
void FrameMatcher::matchClusterPair(Context& context, const MatchCluster& current, const MatchCluster& previous) {
    if (current.empty() || previous.empty()) {
        return;
    }
    MatchScratch& scratch = *context.scratch;
    Workload* workloads = context.workloads;
    FrameMatcher& previousMatcher = *context.previous;
    const uint32_t slot = current.front().slot & 3;
    const uint32_t previousSlot = previous.front().slot & 3;
    FrameMatchState& state = matchStates[slot];
    // A slot with no counterpart in the previous frame was not prepared: nothing to pair it with.
    if (!state.interpolate) {
        return;
    }
    const FrameMatchState* previousState =
        previousMatcher.matched && previousMatcher.matchStates[previousSlot].interpolate
        ? &previousMatcher.matchStates[previousSlot]
        : nullptr;
    Workload& workload = workloads[slot];
    const Workload& before = workloads[previousSlot];
    uint32_t v = 0;
    uint32_t w = 0;
    if (!representativeView(workloads, current, v) || !representativeView(workloads, previous, w)) {
        return;
    }

    matchViews(context, state, previousState, current, previous);

    scratch.currentDraws.clear();
    scratch.previousDraws.clear();
    for (uint32_t m = 0; m < current.size(); ++m) {
        if (const ProjectionGroup* group = memberGroup(workloads, current[m])) {
            hashGroupDraws(m, workloads[current[m].slot & 3], *group, scratch.currentDraws);
        }
    }
    for (uint32_t m = 0; m < previous.size(); ++m) {
        if (const ProjectionGroup* group = memberGroup(workloads, previous[m])) {
            hashGroupDraws(m, workloads[previous[m].slot & 3], *group, scratch.previousDraws);
        }
    }
    auto byKey = [](const DrawEntry& x, const DrawEntry& y) { return x.key < y.key; };
    std::stable_sort(scratch.currentDraws.begin(), scratch.currentDraws.end(), byKey);
    std::stable_sort(scratch.previousDraws.begin(), scratch.previousDraws.end(), byKey);

    scratch.transformCandidates.clear();
    scratch.tileCandidates.clear();
    auto later = scratch.previousDraws.begin();
    for (const DrawEntry& entry : scratch.currentDraws) {
        // Searching on from the last position is enough because both lists rise by key.
        // lower_bound stops at the first equal entry and `other` does the walking, so a second
        // current draw with the same key meets the whole run again.
        later = std::lower_bound(later, scratch.previousDraws.end(), entry, byKey);
        const DrawCall* draw = entryDraw(workloads, current, entry);
        if (draw == nullptr) {
            continue;
        }
        for (auto other = later; other != scratch.previousDraws.end() && other->key == entry.key; ++other) {
            const DrawCall* previousDraw = entryDraw(workloads, previous, *other);
            if (previousDraw == nullptr) {
                continue;
            }
            if (entry.pairsTransforms && other->pairsTransforms) {
                addTransformCandidates(workload, before, *draw, *previousDraw, scratch.transformCandidates);
            }
            if (entry.pairsTiles && other->pairsTiles) {
                addTileCandidates(workload, before, *draw, *previousDraw, scratch.tileCandidates);
            }
        }
    }
    scratch.transformCandidates.finish();
    scratch.tileCandidates.finish();

    // Transforms go to the cheapest candidate first.
    const Matrix4& view = workload.viewProjTransforms[v];
    const Matrix4& previousView = before.viewProjTransforms[w];
    scratch.costs.clear();
    for (const Candidate& candidate : scratch.transformCandidates.items()) {
        const TransformMatch* previousMatch = previousState != nullptr &&
                candidate.previous < previousState->worldMatches.size()
            ? &previousState->worldMatches[candidate.previous]
            : nullptr;
        // Both indices are within their lists, because addTransformCandidates proposes a pair only
        // when worldGroup found a record on both sides.
        const TransformMatchCost cost =
            transformMatchCost(workload.worldTransforms[candidate.current], view,
                               before.worldTransforms[candidate.previous], previousView, previousMatch);
        if (!cost.valid) {
            continue;
        }
        float sum = 0.0f;
        for (const float part : {cost.translation, cost.rotation, cost.screen}) {
            // A part that is infinite or not a number adds nothing; let through, a NaN would break
            // the ordering that the sort below relies on.
            if (std::isfinite(part) && part < NoCost) {
                sum += part;
            }
        }
        scratch.costs.push_back({candidate, sum});
    }
    std::stable_sort(scratch.costs.begin(), scratch.costs.end(),
                     [](const CostedCandidate& x, const CostedCandidate& y) { return x.cost < y.cost; });
    bool changed = false;
    for (const CostedCandidate& entry : scratch.costs) {
        const Candidate& pair = entry.pair;
        // Skips transforms already taken by id, by an earlier cluster pair or by a cheaper
        // candidate. If (4, 9) costs 1, (4, 10) costs 2 and (5, 9) costs 3, transform 4 takes 9
        // and the other two candidates fall away.
        if (pair.current < state.worldMatches.size() && !state.worldMatches[pair.current].matched &&
            !state.matchedPreviousWorld.test(pair.previous)) {
            changed = matchTransform(workload, before, state, previousState, pair.current, pair.previous) || changed;
        }
    }
    if (changed) {
        addChangedSlot(scratch.changedSlots, slot);
    }

    // Tiles have no cost: candidates come in index order, and the first free previous tile with
    // equal sampling wins.
    for (const Candidate& pair : scratch.tileCandidates.items()) {
        if (pair.current >= state.tileMatches.size() || pair.current >= workload.rdpTiles.size() ||
            pair.previous >= before.rdpTiles.size() || state.tileMatches[pair.current].matched != 0 ||
            state.matchedPreviousTiles.test(pair.previous)) {
            continue;
        }
        const RDPTile& tile = workload.rdpTiles[pair.current];
        const RDPTile& previousTile = before.rdpTiles[pair.previous];
        if (!sameSampling(tile, previousTile)) {
            continue;
        }
        const TileMatch* previousRecord = previousState != nullptr &&
                pair.previous < previousState->tileMatches.size()
            ? &previousState->tileMatches[pair.previous]
            : nullptr;
        context.tilesMoved = matchTile(tile, previousTile, state.tileMatches[pair.current], previousRecord) ||
            context.tilesMoved;
        state.matchedPreviousTiles.set(pair.previous);
    }
}

// Carries a tile's scroll on from the older record, corner by corner, and answers whether a corner
// moved. Without an older record the shifts start from what `record` already holds.
bool matchTile(const RDPTile& tile, const RDPTile& previousTile, TileMatch& record, const TileMatch* previousRecord) {
    if (previousRecord != nullptr) {
        // Comes before tileShift is read below; `matched` is set at the end because this copy may
        // bring in an unset one.
        record = *previousRecord;
    }
    const float now[4] = {tile.uls, tile.ult, tile.lrs, tile.lrt};
    const float before[4] = {previousTile.uls, previousTile.ult, previousTile.lrs, previousTile.lrt};
    bool moved = false;
    for (int i = 0; i < 4; ++i) {
        const bool sAxis = (i & 1) == 0;
        const int32_t mask = sAxis ? tile.masks : tile.maskt;
        const int32_t clampMirror = sAxis ? tile.cms : tile.cmt;
        const float shift = record.tileShift[i];
        // Asks whether the last scroll explains the new corner. With mask 32, a corner at 126 and
        // a shift of 4, the expected 130 equals 2 after the wrap, so a corner now at 2 is a plain
        // continuation and not a jump of -124.
        const bool wrapped = wrappedEqual(std::lroundf(now[i]), std::lroundf(before[i] + shift), clampMirror, mask);
        const float d = now[i] - before[i];
        // Puts the old corner one shift behind the new one, which hides the wrap: 2 - 4 gives -2
        // where the previous tile held 126.
        record.previous[i] = now[i] - shift;
        // A step that lands on the same wrapped texel, or a jump of two wraps or more, is not a
        // scroll: the last scroll goes on.
        if (!wrapped && std::fabs(d) < 2.0f * static_cast<float>(mask)) {
            // With mask 32 and a shift of 4, a move from 100 to 106 misses the expected 104 but
            // stays under the limit of 64, so 6 becomes the new shift.
            record.tileShift[i] = d;
        }
        // Looks at the raw difference, so a wrapped step that kept its shift counts as movement
        // too.
        moved = moved || d != 0.0f;
    }
    record.matched = 1;
    return moved;
}

} // namespace Vesmer
