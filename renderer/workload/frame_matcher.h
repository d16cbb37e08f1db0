#pragma once

#include <cstdint>
#include <vector>

#include "common/transform_match.h"

namespace Vesmer {

class BufferUploader;
struct DrawCall;
struct ProjectionGroup;
struct RDPTile;
struct RenderWorker;
struct Workload;

// How one texture tile of the newest game frame scrolls against its counterpart in the frame
// before. A default record is all zero.
struct TileMatch {
    float tileShift[4] = {};  // uls, ult, lrs, lrt: the last step that was not a wrap or a jump
    float previous[4] = {};   // the coordinates the blend starts from, same order
    uint8_t matched = 0;
};

// One bit per entry of a previous slot's table: the entries something was already paired with.
struct MatchBits {
    std::vector<uint32_t> words;
    uint32_t count = 0;

    // count clear bits; the words keep their storage.
    void reset(uint32_t bitCount);
    // Bits past count read as set, so nothing is paired with an entry that does not exist.
    bool test(uint32_t bit) const { return bit >= count || (words[bit >> 5] >> (bit & 31) & 1) != 0; }
    void set(uint32_t bit) {
        if (bit < count) {
            words[bit >> 5] |= 1u << (bit & 31);
        }
    }
};

// What one workload slot was matched against: one record per view-projection transform, world
// transform and tile of the slot.
struct FrameMatchState {
    std::vector<TransformMatch> viewMatches;
    std::vector<TransformMatch> worldMatches;
    std::vector<TileMatch> tileMatches;
    MatchBits matchedPreviousWorld;  // one bit per world transform of the previous slot
    MatchBits matchedPreviousTiles;  // one bit per tile of the previous slot
    uint32_t previousSlot = 0;
    bool interpolate = false;  // prepared by FrameMatcher::match: the uploaders may read it
};

// One projection group of one framebuffer pair of one slot.
struct ClusterMember {
    uint32_t slot = 0;
    uint32_t pairIndex = 0;
    uint32_t groupIndex = 0;
};
// Groups drawn with one camera; the first member stands for the cluster.
using MatchCluster = std::vector<ClusterMember>;

// The three costs of pairing two world transforms; valid false (and every cost at the float
// maximum) when one of them mirrors the other.
struct TransformMatchCost {
    float translation = 3.4028235e38f;
    float rotation = 3.4028235e38f;
    float screen = 3.4028235e38f;
    bool valid = false;
};

// Pairs the cameras, transforms and tiles of one game frame with those of the previous one, so
// that display frames between the two can blend them. The workload queue owns two and
// alternates them per game frame: the other one keeps the previous frame's results until it is
// collected again. Runs on the workload thread only.
//
// Everything read from the workloads (transform ranges of draws, tile ranges, first vertices,
// group records, cluster members) is checked against the lists it indexes: a candidate that
// names an entry past its list is left out, so a hostile display list pairs less but never
// reads outside a list.
class FrameMatcher {
public:
    std::vector<FrameMatchState> matchStates = std::vector<FrameMatchState>(4);  // by slot & 3
    std::vector<MatchCluster> perspectiveClusters;   // Perspective groups
    std::vector<MatchCluster> orthographicClusters;  // Orthographic groups
    std::vector<uint32_t> slots;  // the workload slots of this game frame, in processing order
    bool matched = false;         // set by match; cleared by collect

    // A new game frame made of the listed slots: gathers the groups of its pairs into clusters of
    // one camera and makes four default match states.
    void collect(Workload* workloads, const uint32_t* slotList, uint32_t count);
    // Matches this game frame against the previous matcher's; velocitiesUploaded tells whether
    // vertex velocities went through the uploader, tilesMoved whether a matched tile moved.
    void match(RenderWorker* worker, Workload* workloads, FrameMatcher& previous, BufferUploader* uploader,
               bool& velocitiesUploaded, bool& tilesMoved);
    // Whether a slot of this frame asks for its view to be replaced.
    bool hasViewOverride(const Workload* workloads) const;

    // The group a member names, or null when the member names none of the workload's groups.
    static const ProjectionGroup* memberGroup(const Workload* workloads, const ClusterMember& member);
    // The costs of pairing current world transform m (drawn under view-projection v) with
    // previous world transform mPrevious (under vPrevious); previousMatch is the previous
    // frame's record of mPrevious, whose last motion predicts where m should be.
    static TransformMatchCost transformMatchCost(const Matrix4& m, const Matrix4& v, const Matrix4& mPrevious,
                                                 const Matrix4& vPrevious, const TransformMatch* previousMatch);
    // The draw-pairing key: render state and shape of the draw plus the hash h of its
    // transforms' group ids.
    static uint64_t drawMatchKey(const DrawCall& draw, uint32_t h);

private:
    struct Context;

    void matchClusters(Context& context, const std::vector<MatchCluster>& current,
                       const std::vector<MatchCluster>& previous);
    void matchClusterPair(Context& context, const MatchCluster& current, const MatchCluster& previous);
    bool matchViews(Context& context, FrameMatchState& state, const FrameMatchState* previousState,
                    const MatchCluster& current, const MatchCluster& previous);
};

// Pairs a tile of the current slot with one of the previous slot into record, which starts as
// previousRecord (the previous frame's record of previousTile) when there is one: a scroll seen
// then goes on. Answers whether the tile moved.
bool matchTile(const RDPTile& tile, const RDPTile& previousTile, TileMatch& record, const TileMatch* previousRecord);

} // namespace Vesmer
