#include "textures/wildcard_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdio>
#include <cstring>

#include "kalvo/keyed_hash.h"

namespace Vesmer {

#ifdef VESMER_WILDCARD_TALLY
WildcardTally &wildcardTally() {
    static WildcardTally tally;
    return tally;
}
#endif

namespace {

// How a piece of a pattern must lie in a text.
enum class PieceKind : uint8_t {
    Exact,  // no '*' in the pattern: the whole text
    Head,   // before the first '*': the text's start
    Middle, // between two '*': anywhere after the piece before
    Tail,   // after the last '*': the text's end
    Any,    // the pattern ends with '*': the rest of the text, whatever it is
};

// A piece of a pattern whose runs of '*' are one '*' each (the index's form of a pattern).
struct Piece {
    PieceKind kind;
    std::string_view bytes;
    uint32_t next; // where the next piece starts; the pattern's size plus one after the last
};

bool operator==(const Piece &a, const Piece &b) {
    return a.kind == b.kind && a.bytes == b.bytes;
}

uint32_t endOf(std::string_view pattern) {
    return uint32_t(pattern.size()) + 1;
}

// Where a pattern's first piece starts.
uint32_t firstStart(std::string_view pattern) {
    return !pattern.empty() && pattern[0] == '*' ? 1 : 0;
}

#ifdef VESMER_WILDCARD_TALLY
// A model of a 256 KiB cache, 8 ways of 64-byte lines, least recently used out first: which reads
// of the automaton a core's second-level cache would have to fetch from further away.
class CacheModel {
public:
    bool missed(const void *address) {
        const uint64_t line = uint64_t(reinterpret_cast<uintptr_t>(address)) >> 6;
        uint64_t *const set = m_lines[line % Sets];
        uint64_t *const age = m_ages[line % Sets];
        m_clock++;
        size_t oldest = 0;
        for (size_t way = 0; way < Ways; way++) {
            if (set[way] == line + 1) {
                age[way] = m_clock;
                return false;
            }
            oldest = age[way] < age[oldest] ? way : oldest;
        }
        set[oldest] = line + 1;
        age[oldest] = m_clock;
        return true;
    }

private:
    static constexpr size_t Ways = 8, Sets = (256 << 10) / 64 / Ways;
    uint64_t m_lines[Sets][Ways] = {};
    uint64_t m_ages[Sets][Ways] = {};
    uint64_t m_clock = 0;
};

CacheModel &cacheModel() {
    static CacheModel model;
    return model;
}

#define WILDCARD_TALLY(field, amount) (wildcardTally().field += (amount))
#define WILDCARD_TALLY_STATE(address)                                                                          \
    (wildcardTally().states++, wildcardTally().misses += cacheModel().missed(address) ? 1 : 0)
#define WILDCARD_TALLY_READ(address)                                                                           \
    (wildcardTally().reads++, wildcardTally().misses += cacheModel().missed(address) ? 1 : 0)
#else
#define WILDCARD_TALLY(field, amount) ((void)0)
#define WILDCARD_TALLY_STATE(address) ((void)0)
#define WILDCARD_TALLY_READ(address) ((void)0)
#endif

// The kinds of work, each weighed in steps by what it costs; a step is about the time a loop
// takes to look at one byte.
enum WorkKind : uint8_t {
    ByteWork,  // a byte looked at alone
    ScanWork,  // 16 bytes passed by a vectorised scan (memchr, memcmp, the keyed hash), or 8 by a word compare
    CallWork,  // a call of such a scan, a piece read, a key or a child slot
    NodeWork,  // a node or a pattern reached in memory apart from the last
    LevelWork, // a level of a heap, a sort or a binary search
    FarLevelWork, // a level of the search's heap beyond the twelfth, where it leaves the cache
    ColdWork,  // a pattern or node first reached by the build, apart from the last: out of the cache
    SlotWork,  // a slot of one of the build's hash tables, at a place its hash gives
    SearchWork, // a byte of a text passed by the linear search for a piece, or of its table
    StateMadeWork, // an automaton state made and linked by the build
    // An automaton state read (with the children beside it), by where it lies: among the first
    // 32 KiB of states, which stay in a core's first cache, the first 1 MiB (its second), the
    // first 8 MiB (the shared cache), or beyond.
    FirstCacheStateWork,
    SecondCacheStateWork,
    SharedCacheStateWork,
    FarStateWork,
    WorkKinds
};

// What each kind costs, in steps: fitted to the time of the shapes of bench/pack_bounds_bench.cpp's
// BM_StepCost (shared digits, never matching, made to defeat the index, long runs of '*', long
// pieces in long texts, builds of long shared runs, large automata walked deep, keys chosen to
// collide under a fixed hash, keys that are every piece of one text, reported at every byte), with
// each kind counted on its own, so that a step costs about the same on every shape (see
// MaxFilterWork for the figures).
constexpr uint64_t WorkWeight[WorkKinds] = {
    1,   // ByteWork
    4,   // ScanWork
    32,  // CallWork
    1,   // NodeWork
    2,   // LevelWork
    48,  // FarLevelWork
    256, // ColdWork
    128, // SlotWork
    2,   // SearchWork
    512, // StateMadeWork
    8,   // FirstCacheStateWork
    24,  // SecondCacheStateWork
    64,  // SharedCacheStateWork
    384, // FarStateWork
};

#ifdef VESMER_WILDCARD_KINDS
uint64_t kindAmounts[WorkKinds];
struct KindReport {
    ~KindReport() {
        std::fprintf(stderr, "kinds");
        for (const uint64_t amount : kindAmounts) {
            std::fprintf(stderr, " %llu", (unsigned long long)amount);
        }
        std::fprintf(stderr, "\n");
    }
} kindReport;
#endif

inline void count(uint64_t &steps, WorkKind kind, uint64_t amount = 1) {
#ifdef VESMER_WILDCARD_KINDS
    kindAmounts[kind] += amount;
#endif
    steps += WorkWeight[kind] * amount;
}

// A read of automaton state `state` and the children beside it, by where the state lies: states
// are numbered breadth first, so a walk that stays shallow reads only the first.
inline void countState(uint64_t &steps, uint32_t state) {
    constexpr uint32_t StateBytes = 16;
    count(steps, state < (32u << 10) / StateBytes ? FirstCacheStateWork
            : state < (1u << 20) / StateBytes     ? SecondCacheStateWork
            : state < (8u << 20) / StateBytes     ? SharedCacheStateWork
                                                  : FarStateWork);
}

// A read at a place a key gives, which no read before it predicts, in a table of `bytes`: past a
// core's first cache it costs what a read of an automaton state that far in does, by the cache
// level that holds the table; within it, no more than the call's work that makes it.
inline void countFarRead(uint64_t &steps, size_t bytes) {
    if (bytes > (32u << 10)) {
        count(steps, bytes <= (1u << 20) ? SecondCacheStateWork
                : bytes <= (8u << 20)    ? SharedCacheStateWork
                                         : FarStateWork);
    }
}

// Thrown by a build whose steps pass its limit.
struct BuildStopped {};

inline void stopPast(uint64_t steps, uint64_t limit) {
    if (steps > limit) {
        throw BuildStopped{};
    }
}

// A scan of `bytes` bytes by the library's vectorised search.
void countScan(uint64_t &steps, size_t bytes) {
    count(steps, CallWork);
    count(steps, ScanWork, bytes / 16);
}

// Whether the pattern holds a run of two '*' or more, looked for eight places at a time.
bool holdsStarRun(std::string_view pattern, uint64_t &steps) {
    constexpr uint64_t Stars = 0x2A2A2A2A2A2A2A2Aull, Ones = 0x0101010101010101ull, Highs = 0x8080808080808080ull;
    size_t at = 0;
    for (; at + 9 <= pattern.size(); at += 8) {
        uint64_t here, next;
        std::memcpy(&here, pattern.data() + at, 8);
        std::memcpy(&next, pattern.data() + at + 1, 8);
        // A byte of `both` is 0 where the place and the one after it are both '*'.
        const uint64_t both = (here ^ Stars) | (next ^ Stars);
        if (((both - Ones) & ~both & Highs) != 0) {
            WILDCARD_TALLY(scanned, at + 9);
            countScan(steps, at);
            return true;
        }
    }
    WILDCARD_TALLY(scanned, at);
    countScan(steps, at);
    for (at = at == 0 ? 1 : at; at < pattern.size(); at++) {
        WILDCARD_TALLY(bytes, 1);
        count(steps, ByteWork);
        if (pattern[at] == '*' && pattern[at - 1] == '*') {
            return true;
        }
    }
    return false;
}

// The piece that starts at `start`, a start firstStart or an earlier piece gave. No piece is
// empty but an Exact one of the empty pattern and an Any one. Adds the steps of the scan for its
// end.
Piece pieceAt(std::string_view pattern, uint32_t start, uint64_t &steps) {
    const uint32_t size = uint32_t(pattern.size());
    const auto *star = start < size
        ? static_cast<const char *>(std::memchr(pattern.data() + start, '*', size - start))
        : nullptr;
    const uint32_t stop = star == nullptr ? size : uint32_t(star - pattern.data());
    WILDCARD_TALLY(scanned, stop - start);
    countScan(steps, stop - start);
    if (start == 0 && (pattern.empty() || pattern[0] != '*')) {
        if (star == nullptr) {
            return {PieceKind::Exact, pattern, size + 1};
        }
        return {PieceKind::Head, pattern.substr(0, stop), stop + 1};
    }
    if (start == size) {
        return {PieceKind::Any, {}, size + 1};
    }
    if (star == nullptr) {
        return {PieceKind::Tail, pattern.substr(start), size + 1};
    }
    return {PieceKind::Middle, pattern.substr(start, stop - start), stop + 1};
}

bool samePiece(const Piece &a, const Piece &b, uint64_t &steps) {
    WILDCARD_TALLY(scanned, std::min(a.bytes.size(), b.bytes.size()));
    countScan(steps, std::min(a.bytes.size(), b.bytes.size()));
    return a == b;
}

// The length of the run both start with, found eight bytes at a time, its steps added.
size_t commonPrefix(std::string_view a, std::string_view b, uint64_t &steps) {
    const size_t most = std::min(a.size(), b.size());
    size_t at = 0;
    while (at + 8 <= most) {
        uint64_t wordA, wordB;
        std::memcpy(&wordA, a.data() + at, 8);
        std::memcpy(&wordB, b.data() + at, 8);
        WILDCARD_TALLY(scanned, 8);
        if (wordA != wordB) {
            at += size_t(std::countr_zero(wordA ^ wordB)) / 8; // little-endian: the first byte that differs
            count(steps, CallWork);
            count(steps, ScanWork, at / 8);
            return at;
        }
        at += 8;
    }
    while (at < most && a[at] == b[at]) {
        WILDCARD_TALLY(bytes, 1);
        at++;
    }
    count(steps, CallWork);
    count(steps, ScanWork, at / 8);
    return at;
}

// The literal runs of a node's pieces that may stand for it as keys (runs of at most `maxLength`
// bytes between '?', or of a longer run its first and its last bytes), each once, at most
// `most` of them.
void keyCandidates(std::string_view pattern, uint32_t begin, uint32_t end, size_t maxLength, size_t most,
    std::vector<std::string_view> &candidates, uint64_t &steps) {
    candidates.clear();
    auto add = [&](std::string_view run) {
        WILDCARD_TALLY(nodes, candidates.size());
        count(steps, CallWork, candidates.size());
        if (std::find(candidates.begin(), candidates.end(), run) == candidates.end()) {
            candidates.push_back(run);
        }
    };
    for (uint32_t at = begin; at != end && candidates.size() < most;) {
        const Piece piece = pieceAt(pattern, at, steps);
        const std::string_view bytes = piece.bytes;
        size_t start = 0;
        while (start < bytes.size() && candidates.size() < most) {
            WILDCARD_TALLY(bytes, 1);
            count(steps, ByteWork);
            if (bytes[start] == '?') {
                start++;
                continue;
            }
            size_t stop = start;
            while (stop < bytes.size() && bytes[stop] != '?') {
                WILDCARD_TALLY(bytes, 1);
                stop++;
            }
            count(steps, ByteWork, stop - start);
            const std::string_view run = bytes.substr(start, stop - start);
            if (run.size() <= maxLength) {
                add(run);
            } else {
                add(run.substr(0, maxLength));
                if (candidates.size() < most) {
                    add(run.substr(run.size() - maxLength));
                }
            }
            start = stop;
        }
        at = piece.next;
    }
}

// Whether the bytes of `text` from `at` are those of `piece` ('?' any byte), a step a byte
// looked at.
bool equalAt(std::string_view text, size_t at, std::string_view piece, uint64_t &steps) {
    for (size_t i = 0; i < piece.size(); i++) {
        WILDCARD_TALLY(bytes, 1);
        if (piece[i] != '?' && piece[i] != text[at + i]) {
            count(steps, ByteWork, i + 1);
            return false;
        }
    }
    count(steps, ByteWork, piece.size());
    return true;
}

// wildcardMatch (see the header for its rules), its steps counted.
bool countedMatch(const std::string &text, const std::string &pattern, uint64_t &steps) {
    size_t i = 0, p = 0, starI = 0;
    size_t starP = std::string::npos;
    while (i < text.size()) {
        WILDCARD_TALLY(bytes, 1);
        count(steps, ByteWork);
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[i])) {
            i++;
            p++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p;
            starI = i;
            p++;
        } else if (starP != std::string::npos) {
            starI++;
            i = starI;
            p = starP + 1;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        WILDCARD_TALLY(bytes, 1);
        count(steps, ByteWork);
        p++;
    }
    return p == pattern.size();
}

constexpr size_t MostKeyCandidates = 8;

// The levels of a heap or a binary search over `size` items: the first twelve are shared by
// every walk and stay in the cache, each one past them is a read at a place of its own.
void countLevels(uint64_t &steps, size_t size) {
    const uint64_t levels = uint64_t(std::bit_width(size));
    count(steps, LevelWork, std::min<uint64_t>(levels, 12));
    count(steps, FarLevelWork, levels - std::min<uint64_t>(levels, 12));
}

// A push onto or a pop from the search's heap of `size` items.
void countHeap(uint64_t &steps, size_t size) {
    WILDCARD_TALLY(nodes, uint64_t(std::bit_width(size)));
    count(steps, CallWork);
    countLevels(steps, size);
}

// Sorts `order` by the byte order of texts[order[i]] (a text before those it starts), ties in no
// particular order: a radix sort from the first byte that tells the texts of a group apart, found
// by comparing each with the group's first, eight bytes at a time in runs that double. The work is
// about the texts' bytes up to where each differs from all others (twice at most) and one move
// of each text where its group parts, whatever the texts share, where a comparison sort compares
// a shared run once for each of its n log n comparisons. Stops (BuildStopped) once the steps pass
// `limit`.
void sortByBytes(const std::vector<std::string_view> &texts, std::vector<uint32_t> &order, uint64_t &steps,
    uint64_t limit) {
    struct Group {
        uint32_t lo, hi;
        size_t depth; // the texts of the group share their bytes before it
    };
    constexpr uint32_t FewTexts = 16;
    std::vector<Group> groups = {{0, uint32_t(order.size()), 0}};
    std::vector<uint32_t> moved(order.size());
    uint32_t counts[257];
    while (!groups.empty()) {
        stopPast(steps, limit);
        Group group = groups.back();
        groups.pop_back();
        if (group.hi - group.lo < 2) {
            continue;
        }
        const auto first = order.begin() + group.lo, last = order.begin() + group.hi;
        if (group.hi - group.lo <= FewTexts) {
            std::sort(first, last, [&](uint32_t a, uint32_t b) {
                const std::string_view textA = texts[a].substr(group.depth), textB = texts[b].substr(group.depth);
                count(steps, ColdWork);
                const size_t shared = commonPrefix(textA, textB, steps);
                if (shared == textA.size() || shared == textB.size()) {
                    return textA.size() < textB.size();
                }
                return uint8_t(textA[shared]) < uint8_t(textB[shared]);
            });
            continue;
        }
        // What all share from the depth on, against the first: looked for in runs that double
        // (8 bytes, then 16, ...), so that finding it costs each text about twice the bytes
        // shared, however the texts are ordered.
        const std::string_view lead = texts[*first];
        size_t depth = group.depth;
        for (size_t run = 8;; run *= 2) {
            size_t shared = std::min(run, lead.size() - std::min(lead.size(), depth));
            for (auto at = first + 1; at != last && shared != 0; ++at) {
                const std::string_view text = texts[*at];
                const size_t room = text.size() - std::min(text.size(), depth);
                count(steps, ColdWork);
                stopPast(steps, limit);
                shared = commonPrefix(lead.substr(depth, shared), text.substr(depth, std::min(room, shared)), steps);
            }
            depth += shared;
            if (shared < run) {
                break;
            }
        }
        // By the byte at that depth, those that end there first.
        std::fill(std::begin(counts), std::end(counts), 0);
        for (auto at = first; at != last; ++at) {
            const std::string_view text = texts[*at];
            WILDCARD_TALLY(nodes, 2);
            counts[depth < text.size() ? uint32_t(uint8_t(text[depth])) + 1 : 0]++;
        }
        count(steps, NodeWork, 2 * (group.hi - group.lo)); // this pass and the move
        count(steps, ScanWork, 2 * 257 / 16);
        uint32_t start = group.lo;
        for (uint32_t &bucket : counts) {
            const uint32_t size = bucket;
            bucket = start;
            start += size;
        }
        for (auto at = first; at != last; ++at) {
            const std::string_view text = texts[*at];
            moved[counts[depth < text.size() ? uint32_t(uint8_t(text[depth])) + 1 : 0]++] = *at;
        }
        std::copy(moved.begin() + group.lo, moved.begin() + group.hi, first);
        // Those that end at the depth are equal; each other byte's group goes on past it.
        for (uint32_t bucket = 1, lo = counts[0]; bucket < 257; bucket++) {
            if (counts[bucket] - lo > 1) {
                groups.push_back({lo, counts[bucket], depth + 1});
            }
            lo = counts[bucket];
        }
    }
}

// Texts numbered in the order first given, found through an open-addressed table hashed under
// the process's secret (kalvo::keyed_hash): no pattern can be chosen to share a probing run with
// others, so a look-up probes a slot or two whatever the patterns. Every slot looked at and every
// text hashed or compared is counted. The texts' bytes must outlive the table.
class TextTable {
public:
    explicit TextTable(size_t expected) {
        m_slots.assign(std::bit_ceil(std::max<size_t>(2 * expected, 16)), Slot{});
        m_texts.reserve(expected);
        m_hashes.reserve(expected);
    }

    // The number of `text`: the table's size when it is new, and it is added.
    uint32_t number(std::string_view text, uint64_t &steps) {
        if (2 * (m_texts.size() + 1) > m_slots.size()) {
            grow(steps);
        }
        const uint64_t hash = kalvo::keyed_hash(text);
        WILDCARD_TALLY(scanned, text.size());
        WILDCARD_TALLY(lookups, 1);
        countScan(steps, text.size());
        const size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            WILDCARD_TALLY(probes, 1);
            count(steps, SlotWork);
            Slot &slot = m_slots[at];
            if (slot.number == Empty) {
                slot = {uint32_t(hash >> 32), uint32_t(m_texts.size())};
                m_texts.push_back(text);
                m_hashes.push_back(hash);
                return slot.number;
            }
            if (slot.tag == uint32_t(hash >> 32) && m_hashes[slot.number] == hash) {
                WILDCARD_TALLY(scanned, text.size());
                countScan(steps, text.size());
                if (m_texts[slot.number] == text) {
                    return slot.number;
                }
            }
        }
    }

    std::string_view text(uint32_t number) const { return m_texts[number]; }
    uint32_t size() const { return uint32_t(m_texts.size()); }

private:
    static constexpr uint32_t Empty = UINT32_MAX;
    struct Slot {
        uint32_t tag = 0; // the hash's high half
        uint32_t number = Empty;
    };

    // Twice the slots, each text placed again by its hash.
    void grow(uint64_t &steps) {
        m_slots.assign(2 * m_slots.size(), Slot{});
        const size_t mask = m_slots.size() - 1;
        for (uint32_t number = 0; number < m_texts.size(); number++) {
            size_t at = m_hashes[number] & mask;
            for (;; at = (at + 1) & mask) {
                WILDCARD_TALLY(probes, 1);
                count(steps, SlotWork);
                if (m_slots[at].number == Empty) {
                    break;
                }
            }
            m_slots[at] = {uint32_t(m_hashes[number] >> 32), number};
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::string_view> m_texts;
    std::vector<uint64_t> m_hashes; // by number
};

} // namespace

WildcardIndex::WildcardIndex(const std::vector<const std::string *> &patterns, WildcardWork *work)
    : m_patterns(patterns) {
    assert(patterns.size() < None);
    uint64_t steps = 0;
    if (work != nullptr) {
        m_buildLimit = work->limit - std::min(work->limit, work->used);
    }
    try {
        build(patterns, steps);
    } catch (const BuildStopped &) {
        // What was built goes: every text is Unfinished, as a search past the limit is.
        m_stopped = true;
        m_collapsed = {};
        m_collapsedText.reset();
        m_nodes = {};
        m_children = {};
        m_childKey = {};
        m_positions = {};
        m_keys = {};
        m_states = {};
        m_rootChild = {};
        m_marks = {};
    }
    if (work != nullptr) {
        work->used += steps;
    }
}

void WildcardIndex::build(const std::vector<const std::string *> &patterns, uint64_t &steps) {
    // A pattern repeated later decides every text the earlier one would: each text's last position
    // is kept.
    std::vector<uint32_t> order; // by text, the last position that holds it
    {
        TextTable texts(patterns.size());
        order.reserve(patterns.size());
        for (uint32_t i = 0; i < patterns.size(); i++) {
            stopPast(steps, m_buildLimit);
            const std::string_view text = *patterns[i];
            assert(text.size() < None);
            count(steps, ColdWork);
            const uint32_t number = texts.number(text, steps);
            if (number == order.size()) {
                order.push_back(i);
            } else {
                order[number] = i;
            }
        }
    }
    std::vector<uint8_t> holdsRun; // beside `order`: whether the pattern holds a run of '*'
    size_t collapsedBytes = 0;
    holdsRun.reserve(order.size());
    for (const uint32_t position : order) {
        stopPast(steps, m_buildLimit);
        count(steps, ColdWork);
        holdsRun.push_back(holdsStarRun(*patterns[position], steps) ? 1 : 0);
        collapsedBytes += holdsRun.back() ? patterns[position]->size() : 0;
    }
    // Each run of '*' is read as one '*' once, here, so that no search walks a run again: the
    // patterns that hold such a run are kept again without it.
    m_collapsed.assign(patterns.size(), std::string_view());
    m_collapsedText.reset(collapsedBytes != 0 ? new char[collapsedBytes] : nullptr);
    char *out = m_collapsedText.get();
    for (size_t i = 0; i < order.size(); i++) {
        stopPast(steps, m_buildLimit);
        const std::string &pattern = *patterns[order[i]];
        if (!holdsRun[i]) {
            m_collapsed[order[i]] = pattern;
            continue;
        }
        count(steps, ColdWork);
        char *const start = out;
        for (const char *from = pattern.data(), *end = from + pattern.size(); from != end;) {
            const auto *star = static_cast<const char *>(std::memchr(from, '*', size_t(end - from)));
            const char *stop = star == nullptr ? end : star + 1;
            WILDCARD_TALLY(scanned, 2 * size_t(stop - from)); // found, then copied
            countScan(steps, 2 * size_t(stop - from));
            out = std::copy(from, stop, out);
            from = stop;
            while (from != end && *from == '*') {
                WILDCARD_TALLY(bytes, 1);
                count(steps, ByteWork);
                from++;
            }
        }
        m_collapsed[order[i]] = std::string_view(start, size_t(out - start));
    }
    // In the byte order of their single-star forms, patterns that share their first pieces lie
    // together: the same pieces are the same bytes, stars included.
    sortByBytes(m_collapsed, order, steps, m_buildLimit);
    buildTree(order, steps);
    chooseKeys(steps);
}

void WildcardIndex::buildTree(const std::vector<uint32_t> &order, uint64_t &steps) {
    // Node by node from a stack of ranges of `order` that share their pieces up to `cursor` (and
    // so the same bytes before it); a node's children get their slots in m_children when it
    // splits, so that they lie together, and every child comes after its parent in m_nodes.
    struct Range {
        uint32_t lo, hi, slot, cursor;
    };
    auto pattern = [&](uint32_t i) { return m_collapsed[order[i]]; };
    std::vector<Range> stack;
    // The groups of [lo, hi) by their piece at `cursor` (at the root, each pattern's first piece),
    // each given a slot and a range. Sorted, so each piece's group is one run: its end is found by
    // a search that doubles its stride, then halves it, a few pieces read for each group however
    // large it is.
    auto split = [&](Node &node, uint32_t lo, uint32_t hi, uint32_t cursor, bool root) {
        const uint32_t base = uint32_t(m_children.size());
        uint32_t groups = 0;
        auto pieceOf = [&](uint32_t i) {
            count(steps, ColdWork);
            return pieceAt(pattern(i), root ? firstStart(pattern(i)) : cursor, steps);
        };
        for (uint32_t i = lo; i < hi;) {
            stopPast(steps, m_buildLimit);
            const Piece piece = pieceOf(i);
            // [i, inGroup) holds the piece; notInGroup is hi or a place that does not.
            uint32_t inGroup = i + 1, notInGroup = hi;
            for (uint32_t stride = 1; inGroup < hi;) {
                const uint32_t probe = std::min(hi, inGroup + stride) - 1;
                if (!samePiece(pieceOf(probe), piece, steps)) {
                    notInGroup = probe;
                    break;
                }
                inGroup = probe + 1;
                stride *= 2;
            }
            while (inGroup < notInGroup) {
                const uint32_t probe = inGroup + (notInGroup - inGroup) / 2;
                if (samePiece(pieceOf(probe), piece, steps)) {
                    inGroup = probe + 1;
                } else {
                    notInGroup = probe;
                }
            }
            stack.push_back({i, inGroup, base + groups++, root ? firstStart(pattern(i)) : cursor});
            i = inGroup;
        }
        m_children.resize(size_t(base) + groups, None);
        node.first = base;
        node.keyedFirst = base;
        node.last = base + groups;
    };

    m_nodes.emplace_back(); // the root
    if (!order.empty()) {
        split(m_nodes[0], 0, uint32_t(order.size()), 0, true);
    }
    while (!stack.empty()) {
        stopPast(steps, m_buildLimit);
        const Range range = stack.back();
        stack.pop_back();
        const uint32_t id = uint32_t(m_nodes.size());
        m_children[range.slot] = id;
        Node node;
        node.pattern = order[range.lo];
        node.begin = range.cursor;
        const std::string_view first = pattern(range.lo), last = pattern(range.hi - 1);
        uint32_t cursor = range.cursor, bytes = 0;
        count(steps, ColdWork, 2);
        for (;;) {
            count(steps, CallWork);
            if (cursor == endOf(first)) {
                // Sequences end only with their last piece, so none is a prefix of another: the
                // whole range ends here, one sequence.
                node.end = cursor;
                node.leaf = true;
                count(steps, LevelWork, (range.hi - range.lo) * uint64_t(std::bit_width(range.hi - range.lo)));
                stopPast(steps, m_buildLimit);
                node.first = uint32_t(m_positions.size());
                for (uint32_t i = range.lo; i < range.hi; i++) {
                    m_positions.push_back(order[i]);
                }
                std::sort(m_positions.begin() + node.first, m_positions.end(), std::greater<uint32_t>());
                node.last = uint32_t(m_positions.size());
                break;
            }
            const Piece piece = pieceAt(first, cursor, steps);
            // The first and last share a piece only when all between do.
            if (range.hi - range.lo > 1 && !samePiece(pieceAt(last, cursor, steps), piece, steps)) {
                node.end = cursor;
                split(node, range.lo, range.hi, cursor, false);
                break;
            }
            bytes += uint32_t(piece.bytes.size());
            cursor = piece.next;
        }
        node.minRest = bytes;
        m_nodes.push_back(node);
    }

    // Bounds and least lengths from the leaves up: children come after their parents.
    for (size_t id = m_nodes.size(); id-- > 0;) {
        stopPast(steps, m_buildLimit);
        Node &node = m_nodes[id];
        count(steps, CallWork);
        if (node.leaf) {
            node.bound = m_positions[node.first] + 1;
            continue;
        }
        uint32_t shortest = UINT32_MAX;
        for (uint32_t slot = node.first; slot < node.last; slot++) {
            const Node &below = m_nodes[m_children[slot]];
            node.bound = std::max(node.bound, below.bound);
            shortest = std::min(shortest, below.minRest);
        }
        count(steps, NodeWork, node.last - node.first);
        node.minRest += shortest == UINT32_MAX ? 0 : shortest;
    }
}

void WildcardIndex::chooseKeys(uint64_t &steps) {
    // How many nodes could take each candidate; each node then takes its candidate the fewest
    // others could (the longest of those), so that a text holding it reaches few nodes. The
    // candidates are numbered by one table, and each node's numbers kept for the second pass.
    TextTable table(m_nodes.size());
    std::vector<uint32_t> sharing;  // by candidate
    std::vector<uint32_t> numbers;  // each node's candidates, from nodeFirst[node]
    std::vector<uint32_t> nodeFirst(m_nodes.size() + 1, 0);
    std::vector<std::string_view> candidates;
    for (size_t id = 1; id < m_nodes.size(); id++) {
        stopPast(steps, m_buildLimit);
        const Node &node = m_nodes[id];
        count(steps, ColdWork);
        keyCandidates(m_collapsed[node.pattern], node.begin, node.end, MaxKeyLength, MostKeyCandidates, candidates,
            steps);
        for (std::string_view candidate : candidates) {
            const uint32_t number = table.number(candidate, steps);
            if (number == sharing.size()) {
                sharing.push_back(0);
            }
            sharing[number]++;
            numbers.push_back(number);
        }
        nodeFirst[id + 1] = uint32_t(numbers.size());
    }
    std::vector<uint32_t> keyOf(sharing.size(), None); // by candidate, the key it became
    for (size_t id = 1; id < m_nodes.size(); id++) {
        stopPast(steps, m_buildLimit);
        Node &node = m_nodes[id];
        uint32_t best = None;
        for (uint32_t at = nodeFirst[id]; at < nodeFirst[id + 1]; at++) {
            const uint32_t number = numbers[at];
            WILDCARD_TALLY(nodes, 1);
            count(steps, SlotWork); // the candidate's count, at a place its number gives
            if (best == None || sharing[number] < sharing[best] ||
                (sharing[number] == sharing[best] && table.text(number).size() > table.text(best).size())) {
                best = number;
            }
        }
        if (best != None) {
            if (keyOf[best] == None) {
                keyOf[best] = uint32_t(m_keys.size());
                m_keys.push_back(table.text(best));
            }
            node.key = keyOf[best];
        }
    }
    // Each node's children: those without a key first, then the keyed ones by key.
    m_childKey.assign(m_children.size(), None);
    for (Node &node : m_nodes) {
        stopPast(steps, m_buildLimit);
        if (node.leaf) {
            continue;
        }
        const uint32_t children = node.last - node.first;
        count(steps, LevelWork, children * uint64_t(std::bit_width(children)));
        stopPast(steps, m_buildLimit);
        const auto first = m_children.begin() + node.first, last = m_children.begin() + node.last;
        std::sort(first, last, [&](uint32_t a, uint32_t b) {
            const uint32_t keyA = m_nodes[a].key, keyB = m_nodes[b].key;
            return (keyA == None) != (keyB == None) ? keyA == None : keyA < keyB;
        });
        node.keyedFirst = node.first;
        for (uint32_t slot = node.first; slot < node.last; slot++) {
            m_childKey[slot] = m_nodes[m_children[slot]].key;
            node.keyedFirst += m_childKey[slot] == None ? 1 : 0;
        }
    }
    buildAutomaton(m_keys, steps);
    m_searchBytes = m_states.size() * sizeof(State) + m_nodes.size() * sizeof(Node) +
        (m_children.size() + m_childKey.size() + m_positions.size()) * sizeof(uint32_t) +
        m_marks.size() * sizeof(KeyMark);
}

void WildcardIndex::buildAutomaton(const std::vector<std::string_view> &keys, uint64_t &steps) {
    // The keys in byte order (a key before those it starts), then side by side in that order in
    // one text, so that the passes below read them in turn.
    std::vector<uint32_t> order(keys.size());
    for (uint32_t id = 0; id < order.size(); id++) {
        order[id] = id;
    }
    sortByBytes(keys, order, steps, m_buildLimit);
    std::string text;
    std::vector<uint32_t> keyOf; // by state, the key it ends, or None
    std::vector<uint32_t> starts(order.size() + 1); // where each key of `order` starts in `text`
    {
        size_t bytes = 0;
        for (const std::string_view key : keys) {
            bytes += key.size();
        }
        count(steps, ColdWork, keys.size());
        count(steps, ScanWork, bytes / 16);
        stopPast(steps, m_buildLimit);
        text.reserve(bytes);
        for (size_t at = 0; at < order.size(); at++) {
            WILDCARD_TALLY(scanned, keys[order[at]].size());
            starts[at] = uint32_t(text.size());
            text += keys[order[at]];
        }
        starts[order.size()] = uint32_t(text.size());
        m_states.reserve(bytes + 1);
        keyOf.reserve(bytes + 1);
    }

    // The states of depth d are the distinct d-byte starts of the keys, in byte order: breadth
    // first, each state's children together in ascending byte order. They are made depth by
    // depth from the sorted keys, each key's state at the depth before in `parent`; keys that
    // end drop out of the arrays, which keep their order.
    m_states.assign(1, State{});
    keyOf.assign(1, None);
    m_marks.assign(keys.size(), KeyMark{});
    std::vector<uint32_t> parent(order.size(), 0), ends(order.size());
    for (size_t at = 0; at < order.size(); at++) {
        ends[at] = starts[at + 1];
    }
    starts.pop_back();
    for (size_t depth = 0; !order.empty(); depth++) {
        size_t kept = 0;
        uint32_t lastParent = None;
        uint8_t lastByte = 0;
        for (size_t at = 0; at < order.size(); at++) {
            const uint8_t byte = uint8_t(text[starts[at] + depth]);
            WILDCARD_TALLY(bytes, 1);
            if (parent[at] != lastParent || byte != lastByte) {
                State &above = m_states[parent[at]];
                if (above.degree == 0) {
                    above.first = uint32_t(m_states.size());
                }
                above.degree++;
                m_states.push_back(State{});
                m_states.back().byte = byte;
                keyOf.push_back(None);
                lastParent = parent[at];
                lastByte = byte;
            }
            const uint32_t state = uint32_t(m_states.size() - 1);
            if (starts[at] + depth + 1 == ends[at]) {
                keyOf[state] = order[at];
            } else {
                order[kept] = order[at];
                starts[kept] = starts[at];
                ends[kept] = ends[at];
                parent[kept++] = state;
            }
        }
        count(steps, ByteWork, 4 * order.size());
        stopPast(steps, m_buildLimit);
        order.resize(kept);
    }
    m_rootChild.assign(256, None);
    for (uint32_t state = m_states[0].first; state < m_states[0].first + m_states[0].degree; state++) {
        m_rootChild[m_states[state].byte] = state;
    }

    // Failure links and reports, breadth first: a state's links lead to shallower states, whose
    // links are known.
    for (uint32_t state = 0; state < m_states.size(); state++) {
        const State here = m_states[state];
        for (uint32_t next = here.first; next < here.first + here.degree; next++) {
            uint32_t fallback = here.fail;
            uint32_t target = None;
            while (state != 0 && (target = child(fallback, m_states[next].byte, steps)) == None && fallback != 0) {
                fallback = m_states[fallback].fail;
                countState(steps, fallback);
            }
            State &made = m_states[next];
            made.fail = target == None ? 0 : target;
            // The longest key that ends the fail state's prefix is the longest proper suffix of
            // this prefix that is a key.
            const uint32_t shorter = m_states[made.fail].report;
            made.report = keyOf[next] != None ? keyOf[next] : shorter;
            if (keyOf[next] != None) {
                m_marks[keyOf[next]].next = shorter;
            }
            count(steps, StateMadeWork);
        }
        stopPast(steps, m_buildLimit);
    }
}

uint32_t WildcardIndex::child(uint32_t state, uint8_t byte, uint64_t &steps) const {
    if (state == 0) {
        count(steps, FirstCacheStateWork);
        return m_rootChild[byte];
    }
    const State &here = m_states[state];
    const State *const first = m_states.data() + here.first, *const last = first + here.degree;
    countState(steps, here.first);
    if (here.degree <= 8) {
        for (const State *at = first; at != last; ++at) {
            WILDCARD_TALLY_STATE(at);
            count(steps, ByteWork);
            if (at->byte == byte) {
                return uint32_t(at - m_states.data());
            }
        }
        return None;
    }
    // A wide state: a binary search of its children, a level's work each.
    count(steps, LevelWork, uint64_t(std::bit_width(here.degree)));
    const State *found = std::lower_bound(first, last, byte, [](const State &state, uint8_t value) {
        WILDCARD_TALLY_STATE(&state);
        return state.byte < value;
    });
    return found != last && found->byte == byte ? uint32_t(found - m_states.data()) : None;
}

void WildcardIndex::markKeys(const std::string &text, uint64_t &steps) {
    if (++m_generation == 0) {
        for (KeyMark &mark : m_marks) {
            mark.seen = 0;
        }
        m_generation = 1;
    }
    m_found.clear();
    if (m_keys.empty()) {
        return;
    }
    uint32_t state = 0;
    for (const char c : text) {
        const uint8_t byte = uint8_t(c);
        WILDCARD_TALLY(bytes, 1);
        count(steps, ByteWork);
        uint32_t next;
        while ((next = child(state, byte, steps)) == None && state != 0) {
            state = m_states[state].fail;
            WILDCARD_TALLY_STATE(&m_states[state]);
            countState(steps, state);
        }
        state = next == None ? 0 : next;
        // The keys the text holds here, longest first. A key already seen in this text had the
        // keys after it seen with it, so the walk stops there: each byte reads one mark at most
        // beside those of keys new to the text.
        for (uint32_t key = m_states[state].report; key != None;) {
            KeyMark &mark = m_marks[key];
            WILDCARD_TALLY_READ(&mark);
            count(steps, CallWork);
            countFarRead(steps, m_marks.size() * sizeof(KeyMark));
            if (mark.seen == m_generation) {
                break;
            }
            mark.seen = m_generation;
            m_found.push_back(key);
            key = mark.next;
        }
    }
}

size_t WildcardIndex::findFrom(std::string_view text, size_t at, std::string_view piece, uint64_t &steps) {
    const size_t length = piece.size();
    if (text.size() < length || at > text.size() - length) {
        return std::string_view::npos;
    }
    const size_t wild = piece.find('?');
    WILDCARD_TALLY(scanned, wild == std::string_view::npos ? length : wild);
    countScan(steps, length);
    if (wild != std::string_view::npos) {
        const size_t literal = piece.find_first_not_of('?');
        WILDCARD_TALLY(scanned, literal == std::string_view::npos ? length : literal);
        countScan(steps, length);
        if (literal == std::string_view::npos) {
            return at; // any bytes at all: the first place there is room
        }
        // Each place tried in turn, every byte looked at counted: its worst case is the piece's
        // length times the text's, and the limit on the work holds it.
        for (size_t start = at; start + length <= text.size(); start++) {
            count(steps, CallWork);
            if (equalAt(text, start, piece, steps)) {
                return start;
            }
        }
        return std::string_view::npos;
    }
    // Knuth, Morris and Pratt's search: a step for each byte of the piece (its table) and at most
    // two for each byte of the text, whatever the two hold.
    m_table.resize(length);
    m_table[0] = 0;
    for (size_t i = 1, matched = 0; i < length; i++) {
        WILDCARD_TALLY(bytes, 1);
        count(steps, SearchWork);
        while (matched > 0 && piece[i] != piece[matched]) {
            WILDCARD_TALLY(bytes, 1);
            count(steps, SearchWork);
            matched = m_table[matched - 1];
        }
        matched += piece[i] == piece[matched] ? 1 : 0;
        m_table[i] = uint32_t(matched);
    }
    for (size_t i = at, matched = 0; i < text.size(); i++) {
        WILDCARD_TALLY(bytes, 1);
        count(steps, SearchWork);
        while (matched > 0 && text[i] != piece[matched]) {
            WILDCARD_TALLY(bytes, 1);
            count(steps, SearchWork);
            matched = m_table[matched - 1];
        }
        if (text[i] == piece[matched] && ++matched == length) {
            return i + 1 - length;
        }
    }
    return std::string_view::npos;
}

size_t WildcardIndex::fit(const Node &node, std::string_view text, size_t at, uint64_t &steps) {
    const std::string_view pattern = m_collapsed[node.pattern];
    WILDCARD_TALLY(nodes, 1);
    count(steps, NodeWork);
    for (uint32_t start = node.begin; start != node.end;) {
        const Piece piece = pieceAt(pattern, start, steps);
        const size_t length = piece.bytes.size();
        switch (piece.kind) {
        case PieceKind::Exact:
            if (at != 0 || text.size() != length || !equalAt(text, 0, piece.bytes, steps)) {
                return std::string_view::npos;
            }
            at = text.size();
            break;
        case PieceKind::Head:
            if (at != 0 || text.size() < length || !equalAt(text, 0, piece.bytes, steps)) {
                return std::string_view::npos;
            }
            at = length;
            break;
        case PieceKind::Middle: {
            const size_t found = findFrom(text, at, piece.bytes, steps);
            if (found == std::string_view::npos) {
                return found;
            }
            at = found + length;
            break;
        }
        case PieceKind::Tail:
            if (text.size() < length || text.size() - length < at ||
                !equalAt(text, text.size() - length, piece.bytes, steps)) {
                return std::string_view::npos;
            }
            at = text.size();
            break;
        case PieceKind::Any: break;
        }
        start = piece.next;
    }
    return at;
}

void WildcardIndex::offer(uint32_t id, size_t textSize, size_t at, uint64_t &steps) {
    const Node &node = m_nodes[id];
    WILDCARD_TALLY_READ(&node);
    count(steps, NodeWork);
    if (at + node.minRest <= textSize) {
        countHeap(steps, m_heap.size());
        m_heap.push_back({node.bound, id, at, false});
        std::push_heap(m_heap.begin(), m_heap.end());
    }
}

void WildcardIndex::offerChildren(const Node &node, size_t textSize, size_t at, uint64_t &steps) {
    for (uint32_t slot = node.first; slot < node.keyedFirst; slot++) {
        offer(m_children[slot], textSize, at, steps);
    }
    const uint32_t keyed = node.last - node.keyedFirst;
    if (keyed <= m_found.size()) {
        for (uint32_t slot = node.keyedFirst; slot < node.last; slot++) {
            WILDCARD_TALLY(nodes, 1);
            WILDCARD_TALLY_READ(&m_marks[m_childKey[slot]]);
            count(steps, CallWork);
            countFarRead(steps, m_marks.size() * sizeof(KeyMark));
            if (m_marks[m_childKey[slot]].seen == m_generation) {
                offer(m_children[slot], textSize, at, steps);
            }
        }
        return;
    }
    // Fewer keys in the text than keyed children: each key's children, found by a binary search.
    for (const uint32_t key : m_found) {
        WILDCARD_TALLY(nodes, 1);
        count(steps, CallWork);
        countLevels(steps, keyed);
        uint32_t lo = node.keyedFirst, hi = node.last;
        while (lo < hi) {
            const uint32_t middle = lo + (hi - lo) / 2;
            WILDCARD_TALLY_READ(&m_childKey[middle]);
            if (m_childKey[middle] < key) {
                lo = middle + 1;
            } else {
                hi = middle;
            }
        }
        for (uint32_t slot = lo; slot < node.last && m_childKey[slot] == key; slot++) {
            // The child's slot and node lie at places the key gives: among many children, as far
            // apart as the search's tables are, which compete for the cache.
            countFarRead(steps, keyed * (2 * sizeof(uint32_t) + sizeof(Node)) > (32u << 10) ? m_searchBytes : 0);
            offer(m_children[slot], textSize, at, steps);
        }
    }
}

size_t WildcardIndex::lastMatch(const std::string &text, WildcardWork *work) {
    if (m_stopped || (work != nullptr && work->spent())) {
        return Unfinished;
    }
    uint64_t steps = 0;
    auto finish = [&](size_t answer) {
        if (work != nullptr) {
            work->used += steps;
        }
        return answer;
    };
    if (m_nodes.empty() || m_nodes[0].first == m_nodes[0].last) {
        return finish(std::string::npos);
    }
    const uint64_t limit = work == nullptr ? UINT64_MAX : work->limit;
    const uint64_t already = work == nullptr ? 0 : work->used;
    const size_t star = text.find('*');
    const bool textHasStar = star != std::string::npos;
    WILDCARD_TALLY(scanned, textHasStar ? star : text.size());
    countScan(steps, text.size());
    markKeys(text, steps);

    // The heap gives the node with the last pattern below it first, so the first whole pattern
    // found is the answer: nothing left in the heap can come later.
    m_heap.clear();
    offerChildren(m_nodes[0], text.size(), 0, steps);
    while (!m_heap.empty()) {
        if (steps > limit - std::min(limit, already)) {
            return finish(Unfinished);
        }
        std::pop_heap(m_heap.begin(), m_heap.end());
        const Pending pending = m_heap.back();
        m_heap.pop_back();
        countHeap(steps, m_heap.size());
        if (pending.confirm) {
            if (countedMatch(text, *m_patterns[pending.node], steps)) {
                return finish(pending.node);
            }
            continue;
        }
        const Node &node = m_nodes[pending.node];
        const size_t at = fit(node, text, pending.at, steps);
        if (at == std::string_view::npos) {
            continue;
        }
        if (!node.leaf) {
            offerChildren(node, text.size(), at, steps);
            continue;
        }
        if (!textHasStar) {
            return finish(node.bound - 1);
        }
        // wildcardMatch reads a '*' of the text against a '*' of the pattern as that byte, so
        // each pattern this leaf ends is asked in turn.
        for (uint32_t i = node.first; i < node.last; i++) {
            countHeap(steps, m_heap.size());
            m_heap.push_back({m_positions[i] + 1, m_positions[i], 0, true});
            std::push_heap(m_heap.begin(), m_heap.end());
        }
    }
    return finish(std::string::npos);
}

bool wildcardMatch(const std::string &text, const std::string &pattern) {
    uint64_t steps = 0;
    return countedMatch(text, pattern, steps);
}

} // namespace Vesmer
