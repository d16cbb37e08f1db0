// Wildcard patterns over the paths of a texture pack (the filters of a pack's database), and the
// index that finds the last pattern matching a path without trying every pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vesmer {

// Byte-wise, case-sensitive; '?' is any byte, '*' any run of bytes. One saved backtracking point;
// the byte test comes first, so a '*' of the pattern facing a '*' of the text is taken as that
// byte, not as a run.
bool wildcardMatch(const std::string &text, const std::string &pattern);

// The work of matching, counted in steps. A step is about the same time whatever the patterns
// and texts are: a byte of a text or a pattern looked at one by one, four bytes passed over by a
// vectorised scan, a node looked at, a level of a heap or a sort; what costs more is counted as
// the steps it costs (a piece read, a slot of a hash table, a pattern first reached by the build,
// an automaton state, a key's mark or a child found by its key read from a cache level further
// away). Every loop whose length grows with a pattern or a text is counted where it runs, the
// index's build included. A search that finds `used` above `limit` stops, and so does a build.
// Measured over the 14 shapes of bench/pack_bounds_bench.cpp's BM_StepCost, a step costs 0.20 to
// 0.52 ns of one core's processor time on a busy machine, the most on 4 KiB pieces that almost
// occur everywhere in a 64 KiB text.
struct WildcardWork {
    uint64_t limit = UINT64_MAX;
    uint64_t used = 0;
    bool spent() const { return used > limit; }
};

#ifdef VESMER_WILDCARD_TALLY
// The work the index does, counted where it is done, apart from its steps: a build for tests
// alone defines VESMER_WILDCARD_TALLY, so that they can check that the steps cover the work.
struct WildcardTally {
    uint64_t bytes = 0;   // bytes of texts and patterns looked at one by one
    uint64_t scanned = 0; // bytes passed by a vectorised scan, a hash or a word compare
    uint64_t lookups = 0; // look-ups in the build's hash tables
    uint64_t probes = 0;  // slots of those tables looked at
    uint64_t nodes = 0;   // tree nodes reached and heap entries moved
    uint64_t states = 0;  // automaton states read
    uint64_t reads = 0;   // reads of the search's tables at places a key or a node gives
    uint64_t misses = 0;  // of those and the states, the reads a model of a 256 KiB, 8-way cache misses
};
WildcardTally &wildcardTally();
#endif

// Finds the last of a list of patterns that matches a text, with the answer wildcardMatch gives
// pattern by pattern. The pattern strings must outlive the index.
//
// A pattern is read as its pieces between runs of '*' (a run of '*' reads as one '*', and the
// build keeps a pattern that holds such a run again with one '*' for each run, so that no search
// walks a run): the head before its first '*', which must start the text, the middle pieces,
// which must follow in order, and the tail after its last '*', which must end it; a pattern
// without '*' is one piece the text must equal. For a text without '*' that reading gives
// wildcardMatch's answer, and the leftmost place of each middle piece is as good as any. The
// patterns form a tree of their piece sequences (a pattern repeated later decides every text the
// earlier one would, so only the last is kept). Each node holds a run of pieces and one key: a
// run of literal bytes of those pieces (at most MaxKeyLength of it) that a text must hold to
// match any pattern below, the one shared by the fewest nodes. One automaton over the keys finds
// those a text holds in one pass; the search then walks down from the root, best first by the
// last pattern below each node, into the children whose key the text holds and whose pieces fit
// what is left of it, and the first whole pattern it meets is the answer: every node still
// waiting can only lead to an earlier one. A text that holds '*' can lose matches to
// wildcardMatch's rule for that byte (never gain any): the patterns the tree finds for it are
// checked one by one with wildcardMatch itself, last first.
//
// Build: the patterns hashed once, sorted in the byte order of their one-star forms (which keeps
// those sharing their first pieces together) by a radix sort that costs each pattern its bytes up
// to where it differs from the others, then the tree (each node's children found by a search over
// the sorted patterns, a few pieces read for each), the keys and the automaton: time near-linear
// in the patterns' bytes, whatever their shape, and counted in steps. The tables that find
// repeated patterns and count the nodes sharing a key hash under the process's secret
// (kalvo::keyed_hash), so no pack can choose patterns that share a probing run; every probe counts.
// A build whose steps pass its work's limit stops where it is, and the index answers Unfinished.
// The automaton has a state for each distinct start of a key, numbered breadth first (16 bytes
// each, a state's children side by side): the shallow states, which every text passes through,
// lie together at the start, and a deep one of a large automaton lies far from the others. A read
// of a state is counted by where it lies, as what a read from that cache level costs: from 8 steps
// for the first 32 KiB of states to 384 beyond the first 8 MiB, where the read goes to memory.
// Work per text: one pass of the automaton (a step per byte, the states it reads, and for each key
// it reports a read of that key's mark, which also names the next key ending there, so that a key
// already seen in the text ends the reports at that byte), then the nodes the search reaches:
// those whose pieces occur in the text in order. A middle piece is searched for in linear time
// (Knuth, Morris and Pratt) when it is literal; one holding '?' is tried place by place, each
// byte looked at counted. A node's children are looked at by the keys the text holds when they
// are many: a binary search for each key, whose levels past the twelfth and the child it finds
// among many are reads at places of their own, counted by the cache level that holds the search's
// tables (a text that holds a key at every byte, against 100,000 keyed children, costs each key
// it holds about 900 steps). In the shapes packs use (literal starts or ends,
// "*NNNNNN*", filters that share pieces, runs of '*', patterns sharing their digits like
// "*3*1*4*1*5*") that is a few nodes, whatever the number of patterns. No index answers every
// shape cheaply: fixed-length patterns of '?' and one letter, against texts of two letters,
// already encode the orthogonal vectors problem, believed to need time near patterns x texts. So
// the caller can bound the work (WildcardWork): a search that spends the limit answers Unfinished.
// Memory: two nodes at most per distinct pattern, at most MaxKeyLength automaton states per key,
// and a copy of the patterns that hold a run of '*'; the others are not copied.
//
// lastMatch keeps scratch space in the index: one thread at a time, hence not const.
class WildcardIndex {
public:
    static constexpr size_t MaxKeyLength = 16;
    // lastMatch's answer when the work's limit was reached before the answer was known.
    static constexpr size_t Unfinished = std::string::npos - 1;

    // With `work`, the build's steps are added to work->used, and a build that finds them above
    // work->limit stops there: the index then answers Unfinished to every text.
    explicit WildcardIndex(const std::vector<const std::string *> &patterns, WildcardWork *work = nullptr);
    WildcardIndex(const WildcardIndex &) = delete; // a copy's views would point into the original
    WildcardIndex &operator=(const WildcardIndex &) = delete;
    // The position of the last pattern that matches the text; npos when none does. With `work`,
    // its steps are added to work->used, and a search that finds them above work->limit stops
    // with Unfinished.
    size_t lastMatch(const std::string &text, WildcardWork *work = nullptr);
    // Whether the build stopped at its work's limit.
    bool stopped() const { return m_stopped; }

private:
    static constexpr uint32_t None = UINT32_MAX;

    // A run of pieces of one pattern, named by where its first piece starts in the pattern's
    // one-star form (`begin`) and where the piece after its last one would start (`end`; the
    // form's size plus one past its last piece). A leaf ends patterns: its first to last are positions in
    // m_positions (the patterns it ends, last first); for any other node they are its children in
    // m_children, those without a key first, then the keyed ones by key from keyedFirst.
    struct Node {
        uint32_t pattern = 0;
        uint32_t begin = 0;
        uint32_t end = 0;
        uint32_t key = None;
        uint32_t bound = 0;   // the last position below, plus one
        uint32_t minRest = 0; // bytes of text the node's pieces and the shortest pattern below need
        uint32_t first = 0;
        uint32_t keyedFirst = 0;
        uint32_t last = 0;
        bool leaf = false;
    };
    // One node (or, with `confirm`, one pattern of a leaf) waiting in the search.
    struct Pending {
        uint32_t bound;
        uint32_t node; // the pattern's position when `confirm`
        size_t at;     // where the node's pieces may start in the text
        bool confirm;
        bool operator<(const Pending &other) const { return bound < other.bound; }
    };

    // A state of the automaton: a prefix of a key. States are numbered breadth first, so the
    // children of a state are consecutive, in ascending byte order, and the shallow states, which
    // every text passes through, lie together at the start.
    struct State {
        uint32_t first = 0;     // its first child
        uint32_t fail = 0;      // the longest proper suffix that is a state
        uint32_t report = None; // the longest key its prefix ends with, or None
        uint16_t degree = 0;    // its children
        uint8_t byte = 0;       // the last byte of its prefix
    };
    static_assert(sizeof(State) == 16, "the counted cost of a state's reading assumes 16 bytes");

    // The build's parts; each adds its steps, and throws BuildStopped once they pass m_buildLimit.
    void build(const std::vector<const std::string *> &patterns, uint64_t &steps);
    void buildTree(const std::vector<uint32_t> &order, uint64_t &steps);
    void chooseKeys(uint64_t &steps);
    // Fills the automaton's trie with the keys, then its failure links.
    void buildAutomaton(const std::vector<std::string_view> &keys, uint64_t &steps);
    // The child of `state` by `byte` (None when it has none), its reading counted.
    uint32_t child(uint32_t state, uint8_t byte, uint64_t &steps) const;
    // Marks the keys the text holds (m_marks at m_generation) and lists them in m_found.
    void markKeys(const std::string &text, uint64_t &steps);
    // Where the text is after the node's pieces, from `at`; npos when they do not fit.
    size_t fit(const Node &node, std::string_view text, size_t at, uint64_t &steps);
    // The leftmost place at or after `at` where a middle piece lies in the text; npos when none.
    size_t findFrom(std::string_view text, size_t at, std::string_view piece, uint64_t &steps);
    void offerChildren(const Node &node, size_t textSize, size_t at, uint64_t &steps);
    void offer(uint32_t node, size_t textSize, size_t at, uint64_t &steps);

    std::vector<const std::string *> m_patterns;
    // Each kept pattern with every run of '*' read as one '*', by position (empty for a pattern
    // repeated later): the pattern itself when it holds no run, else a part of m_collapsedText.
    std::vector<std::string_view> m_collapsed;
    std::unique_ptr<char[]> m_collapsedText;
    std::vector<Node> m_nodes; // node 0 is the root: no pieces
    std::vector<uint32_t> m_children;
    std::vector<uint32_t> m_childKey; // beside m_children: the child's key, for the keyed ones
    std::vector<uint32_t> m_positions;
    std::vector<std::string_view> m_keys;

    // The automaton, one state per key prefix (state 0 the empty one); the root's children by
    // byte in m_rootChild.
    std::vector<State> m_states;
    std::vector<uint32_t> m_rootChild;

    uint64_t m_buildLimit = UINT64_MAX; // the steps the build may take
    bool m_stopped = false;

    // The search's scratch space.
    // Per key, the generation of the last text that held it and the next key a text holds
    // wherever it holds this one (the longest key this one ends with, or None): a key reported is
    // one read of this table, and the keys after it are read only when it is new to the text.
    struct KeyMark {
        uint32_t seen = 0;
        uint32_t next = None;
    };
    std::vector<KeyMark> m_marks;
    size_t m_searchBytes = 0; // the tables above that a search reads, in bytes
    uint32_t m_generation = 0;
    std::vector<uint32_t> m_found;
    std::vector<Pending> m_heap;
    std::vector<uint32_t> m_table; // the search table of the middle piece being looked for
};

} // namespace Vesmer
