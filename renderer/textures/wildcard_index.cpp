#include "textures/wildcard_index.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <deque>
#include <unordered_map>

namespace Vesmer {

namespace {

// How a piece of a pattern must lie in a text. The order is the order of the tree's sequences.
enum class PieceKind : uint8_t {
    Exact,  // no '*' in the pattern: the whole text
    Head,   // before the first '*': the text's start
    Middle, // between two runs of '*': anywhere after the piece before
    Tail,   // after the last '*': the text's end
    Any,    // the pattern ends with '*': the rest of the text, whatever it is
};

struct Piece {
    PieceKind kind;
    std::string_view bytes;
    uint32_t next; // where the next piece starts; the pattern's size plus one after the last
};

bool operator==(const Piece &a, const Piece &b) {
    return a.kind == b.kind && a.bytes == b.bytes;
}

int compare(const Piece &a, const Piece &b) {
    if (a.kind != b.kind) {
        return a.kind < b.kind ? -1 : 1;
    }
    return a.bytes.compare(b.bytes);
}

uint32_t afterStars(std::string_view pattern, size_t at) {
    while (at < pattern.size() && pattern[at] == '*') {
        at++;
    }
    return uint32_t(at);
}

uint32_t endOf(std::string_view pattern) {
    return uint32_t(pattern.size()) + 1;
}

// Where a pattern's first piece starts.
uint32_t firstStart(std::string_view pattern) {
    return pattern.empty() || pattern[0] != '*' ? 0 : afterStars(pattern, 0);
}

// The piece that starts at `start`, a start firstStart or an earlier piece gave. A run of '*'
// reads as one '*', so no piece is empty but an Exact one of the empty pattern.
Piece pieceAt(std::string_view pattern, uint32_t start) {
    const uint32_t size = uint32_t(pattern.size());
    if (start == 0 && (pattern.empty() || pattern[0] != '*')) {
        const size_t star = pattern.find('*');
        if (star == std::string_view::npos) {
            return {PieceKind::Exact, pattern, size + 1};
        }
        return {PieceKind::Head, pattern.substr(0, star), afterStars(pattern, star)};
    }
    if (start == size) {
        return {PieceKind::Any, {}, size + 1};
    }
    const size_t star = pattern.find('*', start);
    if (star == std::string_view::npos) {
        return {PieceKind::Tail, pattern.substr(start), size + 1};
    }
    return {PieceKind::Middle, pattern.substr(start, star - start), afterStars(pattern, star)};
}

// The order of two patterns' piece sequences.
int compareSequences(std::string_view a, std::string_view b) {
    uint32_t atA = firstStart(a), atB = firstStart(b);
    for (;;) {
        const bool endA = atA == endOf(a), endB = atB == endOf(b);
        if (endA || endB) {
            return endA && endB ? 0 : endA ? -1 : 1;
        }
        const Piece pieceA = pieceAt(a, atA), pieceB = pieceAt(b, atB);
        if (const int order = compare(pieceA, pieceB); order != 0) {
            return order;
        }
        atA = pieceA.next;
        atB = pieceB.next;
    }
}

// The literal runs of a node's pieces that may stand for it as keys (runs of at most `maxLength`
// bytes between '?', or of a longer run its first and its last bytes), each once, at most
// `most` of them.
void keyCandidates(std::string_view pattern, uint32_t begin, uint32_t end, size_t maxLength, size_t most,
    std::vector<std::string_view> &candidates) {
    candidates.clear();
    auto add = [&](std::string_view run) {
        if (std::find(candidates.begin(), candidates.end(), run) == candidates.end()) {
            candidates.push_back(run);
        }
    };
    for (uint32_t at = begin; at != end && candidates.size() < most;) {
        const Piece piece = pieceAt(pattern, at);
        const std::string_view bytes = piece.bytes;
        size_t start = 0;
        while (start < bytes.size() && candidates.size() < most) {
            if (bytes[start] == '?') {
                start++;
                continue;
            }
            size_t stop = start;
            while (stop < bytes.size() && bytes[stop] != '?') {
                stop++;
            }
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

// Whether the bytes of `text` from `at` are those of `piece` ('?' any byte).
bool equalAt(std::string_view text, size_t at, std::string_view piece, uint64_t &steps) {
    for (size_t i = 0; i < piece.size(); i++) {
        steps++;
        if (piece[i] != '?' && piece[i] != text[at + i]) {
            return false;
        }
    }
    return true;
}

// The leftmost place at or after `at` where `piece` lies in `text`; npos when none.
size_t findFrom(std::string_view text, size_t at, std::string_view piece, uint64_t &steps) {
    if (text.size() < piece.size() || at > text.size() - piece.size()) {
        steps++;
        return std::string_view::npos;
    }
    if (piece.find('?') == std::string_view::npos) {
        // The library's search, counted as the bytes it passes over.
        const size_t found = text.find(piece, at);
        steps += (found == std::string_view::npos ? text.size() - at : found - at) + piece.size();
        return found;
    }
    for (size_t start = at; start + piece.size() <= text.size(); start++) {
        if (equalAt(text, start, piece, steps)) {
            return start;
        }
    }
    steps++;
    return std::string_view::npos;
}

// wildcardMatch (see the header for its rules), its steps counted.
bool countedMatch(const std::string &text, const std::string &pattern, uint64_t &steps) {
    size_t i = 0, p = 0, starI = 0;
    size_t starP = std::string::npos;
    while (i < text.size()) {
        steps++;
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
        steps++;
        p++;
    }
    return p == pattern.size();
}

constexpr size_t MostKeyCandidates = 8;

// A push onto or a pop from the search's heap of `size` items, in steps: it costs about as much
// time as that many bytes compared (more for a heap too large for the cache), so that a limit on
// steps is a limit on time whatever the filters' shape.
uint64_t heapSteps(size_t size) {
    const uint64_t levels = uint64_t(std::bit_width(size));
    return 2 + levels + (levels > 12 ? 2 * (levels - 12) : 0);
}

} // namespace

WildcardIndex::WildcardIndex(const std::vector<const std::string *> &patterns) : m_patterns(patterns) {
    assert(patterns.size() < None);
    // A pattern repeated later decides every text the earlier one would.
    std::vector<uint32_t> order;
    {
        std::unordered_map<std::string_view, uint32_t> lastOfText;
        lastOfText.reserve(patterns.size());
        for (uint32_t i = 0; i < patterns.size(); i++) {
            lastOfText[*patterns[i]] = i;
        }
        order.reserve(lastOfText.size());
        for (const auto &[text, position] : lastOfText) {
            order.push_back(position);
        }
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int sequences = compareSequences(*patterns[a], *patterns[b]);
        return sequences != 0 ? sequences < 0 : a > b;
    });
    std::vector<uint32_t> cursor(order.size());
    for (size_t i = 0; i < order.size(); i++) {
        cursor[i] = firstStart(*patterns[order[i]]);
    }
    buildTree(order, cursor, 0, uint32_t(order.size()));
    chooseKeys();
}

void WildcardIndex::buildTree(std::vector<uint32_t> &order, std::vector<uint32_t> &cursor, uint32_t lo,
    uint32_t hi) {
    // Node by node from a stack of ranges of `order` that share their pieces up to their cursors;
    // a node's children get their slots in m_children when it splits, so that they lie together,
    // and every child comes after its parent in m_nodes.
    struct Range {
        uint32_t lo, hi, slot;
    };
    auto pattern = [&](uint32_t i) -> std::string_view { return *m_patterns[order[i]]; };
    // The groups of [lo, hi) by the piece at their cursors, each given a slot and a range.
    std::vector<Range> stack;
    auto split = [&](Node &node, uint32_t lo, uint32_t hi) {
        const uint32_t base = uint32_t(m_children.size());
        uint32_t groups = 0;
        for (uint32_t i = lo; i < hi;) {
            const Piece piece = pieceAt(pattern(i), cursor[i]);
            uint32_t j = i + 1;
            while (j < hi && pieceAt(pattern(j), cursor[j]) == piece) {
                j++;
            }
            stack.push_back({i, j, base + groups++});
            i = j;
        }
        m_children.resize(size_t(base) + groups, None);
        node.first = base;
        node.keyedFirst = base;
        node.last = base + groups;
    };

    m_nodes.emplace_back(); // the root
    split(m_nodes[0], lo, hi);
    while (!stack.empty()) {
        const Range range = stack.back();
        stack.pop_back();
        const uint32_t id = uint32_t(m_nodes.size());
        m_children[range.slot] = id;
        Node node;
        node.pattern = order[range.lo];
        node.begin = cursor[range.lo];
        uint32_t bytes = 0;
        for (;;) {
            const std::string_view first = pattern(range.lo);
            if (cursor[range.lo] == endOf(first)) {
                // Sequences end only with their last piece, so none is a prefix of another: the
                // whole range ends here, one sequence.
                node.end = cursor[range.lo];
                node.leaf = true;
                node.first = uint32_t(m_positions.size());
                for (uint32_t i = range.lo; i < range.hi; i++) {
                    m_positions.push_back(order[i]);
                }
                std::sort(m_positions.begin() + node.first, m_positions.end(), std::greater<uint32_t>());
                node.last = uint32_t(m_positions.size());
                break;
            }
            const Piece piece = pieceAt(first, cursor[range.lo]);
            // Sorted, so the first and last pieces agree only when all do.
            if (range.hi - range.lo > 1 && !(pieceAt(pattern(range.hi - 1), cursor[range.hi - 1]) == piece)) {
                node.end = cursor[range.lo];
                split(node, range.lo, range.hi);
                break;
            }
            bytes += uint32_t(piece.bytes.size());
            cursor[range.lo] = piece.next;
            for (uint32_t i = range.lo + 1; i < range.hi; i++) {
                cursor[i] = pieceAt(pattern(i), cursor[i]).next;
            }
        }
        node.minRest = bytes;
        m_nodes.push_back(node);
    }

    // Bounds and least lengths from the leaves up: children come after their parents.
    for (size_t id = m_nodes.size(); id-- > 0;) {
        Node &node = m_nodes[id];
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
        node.minRest += shortest == UINT32_MAX ? 0 : shortest;
    }
}

void WildcardIndex::chooseKeys() {
    // How many nodes could take each candidate; each node then takes its candidate the fewest
    // others could (the longest of those), so that a text holding it reaches few nodes.
    std::unordered_map<std::string_view, uint32_t> sharing;
    std::vector<std::string_view> candidates;
    for (size_t id = 1; id < m_nodes.size(); id++) {
        const Node &node = m_nodes[id];
        keyCandidates(*m_patterns[node.pattern], node.begin, node.end, MaxKeyLength, MostKeyCandidates, candidates);
        for (std::string_view candidate : candidates) {
            sharing[candidate]++;
        }
    }
    std::unordered_map<std::string_view, uint32_t> keyOf;
    for (size_t id = 1; id < m_nodes.size(); id++) {
        Node &node = m_nodes[id];
        keyCandidates(*m_patterns[node.pattern], node.begin, node.end, MaxKeyLength, MostKeyCandidates, candidates);
        const std::string_view *best = nullptr;
        uint32_t bestSharing = 0;
        for (const std::string_view &candidate : candidates) {
            const uint32_t count = sharing[candidate];
            if (best == nullptr || count < bestSharing || (count == bestSharing && candidate.size() > best->size())) {
                best = &candidate;
                bestSharing = count;
            }
        }
        if (best != nullptr) {
            auto [found, added] = keyOf.try_emplace(*best, uint32_t(m_keys.size()));
            if (added) {
                m_keys.push_back(*best);
            }
            node.key = found->second;
        }
    }
    // Each node's children: those without a key first, then the keyed ones by key.
    m_childKey.assign(m_children.size(), None);
    for (Node &node : m_nodes) {
        if (node.leaf) {
            continue;
        }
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
    buildAutomaton(m_keys);
    m_seen.assign(m_keys.size(), 0);
}

void WildcardIndex::buildAutomaton(const std::vector<std::string_view> &keys) {
    // The trie, from the keys in byte order: each key's nodes beyond what it shares with the one
    // before are new, so every node's children are made in ascending byte order.
    std::vector<uint32_t> order(keys.size());
    for (uint32_t i = 0; i < order.size(); i++) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    struct Edge {
        uint32_t parent;
        uint8_t byte;
    };
    std::vector<Edge> edges(1); // indexed by child node; node 0 is the root
    m_keyOf.assign(1, None);
    std::vector<uint32_t> path(1, 0); // the nodes of the previous key, root first
    std::string_view previous;
    for (uint32_t id : order) {
        const std::string_view key = keys[id];
        size_t shared = 0;
        while (shared < key.size() && shared < previous.size() && key[shared] == previous[shared]) {
            shared++;
        }
        path.resize(shared + 1);
        for (size_t depth = shared; depth < key.size(); depth++) {
            edges.push_back({path.back(), uint8_t(key[depth])});
            m_keyOf.push_back(None);
            path.push_back(uint32_t(edges.size() - 1));
        }
        m_keyOf[path.back()] = id;
        previous = key;
    }

    const uint32_t nodeCount = uint32_t(edges.size());
    m_firstEdge.assign(size_t(nodeCount) + 1, 0);
    for (uint32_t node = 1; node < nodeCount; node++) {
        m_firstEdge[edges[node].parent + 1]++;
    }
    for (uint32_t node = 0; node < nodeCount; node++) {
        m_firstEdge[node + 1] += m_firstEdge[node];
    }
    m_edgeByte.resize(nodeCount - 1);
    m_edgeChild.resize(nodeCount - 1);
    std::vector<uint32_t> filled(m_firstEdge.begin(), m_firstEdge.end() - 1);
    for (uint32_t node = 1; node < nodeCount; node++) {
        const uint32_t slot = filled[edges[node].parent]++;
        m_edgeByte[slot] = edges[node].byte;
        m_edgeChild[slot] = node;
    }
    m_rootChild.assign(256, None);
    for (uint32_t slot = m_firstEdge[0]; slot < m_firstEdge[1]; slot++) {
        m_rootChild[m_edgeByte[slot]] = m_edgeChild[slot];
    }

    // Failure and output links, breadth first: a node's links lead to shallower nodes.
    m_fail.assign(nodeCount, 0);
    m_output.assign(nodeCount, None);
    std::deque<uint32_t> queue;
    for (uint32_t slot = m_firstEdge[0]; slot < m_firstEdge[1]; slot++) {
        queue.push_back(m_edgeChild[slot]);
    }
    while (!queue.empty()) {
        const uint32_t node = queue.front();
        queue.pop_front();
        for (uint32_t slot = m_firstEdge[node]; slot < m_firstEdge[node + 1]; slot++) {
            const uint32_t next = m_edgeChild[slot];
            uint32_t fallback = m_fail[node];
            uint32_t target;
            while ((target = child(fallback, m_edgeByte[slot])) == None && fallback != 0) {
                fallback = m_fail[fallback];
            }
            m_fail[next] = target == None ? 0 : target;
            m_output[next] = m_keyOf[m_fail[next]] != None ? m_fail[next] : m_output[m_fail[next]];
            queue.push_back(next);
        }
    }
}

uint32_t WildcardIndex::child(uint32_t node, uint8_t byte) const {
    if (node == 0) {
        return m_rootChild[byte];
    }
    const auto first = m_edgeByte.begin() + m_firstEdge[node];
    const auto last = m_edgeByte.begin() + m_firstEdge[node + 1];
    const auto found = std::lower_bound(first, last, byte);
    return found != last && *found == byte ? m_edgeChild[size_t(found - m_edgeByte.begin())] : None;
}


void WildcardIndex::markKeys(const std::string &text, uint64_t &steps) const {
    if (++m_generation == 0) {
        std::fill(m_seen.begin(), m_seen.end(), 0);
        m_generation = 1;
    }
    m_found.clear();
    if (m_keys.empty()) {
        return;
    }
    uint32_t node = 0;
    for (const char c : text) {
        const uint8_t byte = uint8_t(c);
        uint32_t next;
        steps++;
        while ((next = child(node, byte)) == None && node != 0) {
            node = m_fail[node];
        }
        node = next == None ? 0 : next;
        for (uint32_t hit = m_keyOf[node] != None ? node : m_output[node]; hit != None; hit = m_output[hit]) {
            steps++;
            const uint32_t key = m_keyOf[hit];
            if (m_seen[key] != m_generation) {
                m_seen[key] = m_generation;
                m_found.push_back(key);
            }
        }
    }
}

size_t WildcardIndex::fit(const Node &node, std::string_view text, size_t at, uint64_t &steps) const {
    const std::string_view pattern = *m_patterns[node.pattern];
    for (uint32_t start = node.begin; start != node.end;) {
        const Piece piece = pieceAt(pattern, start);
        const size_t length = piece.bytes.size();
        steps += 1 + length;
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

void WildcardIndex::offer(uint32_t id, size_t textSize, size_t at, uint32_t best, uint64_t &steps) const {
    const Node &node = m_nodes[id];
    steps++;
    if (node.bound > best && at + node.minRest <= textSize) {
        steps += heapSteps(m_heap.size());
        m_heap.push_back({node.bound, id, at, false});
        std::push_heap(m_heap.begin(), m_heap.end());
    }
}

void WildcardIndex::offerChildren(const Node &node, size_t textSize, size_t at, uint32_t best,
    uint64_t &steps) const {
    for (uint32_t slot = node.first; slot < node.keyedFirst; slot++) {
        offer(m_children[slot], textSize, at, best, steps);
    }
    const uint32_t keyed = node.last - node.keyedFirst;
    if (keyed <= m_found.size()) {
        for (uint32_t slot = node.keyedFirst; slot < node.last; slot++) {
            steps++;
            if (m_seen[m_childKey[slot]] == m_generation) {
                offer(m_children[slot], textSize, at, best, steps);
            }
        }
        return;
    }
    // Fewer keys in the text than keyed children: each key's children, found by a binary search.
    const auto first = m_childKey.begin() + node.keyedFirst, last = m_childKey.begin() + node.last;
    for (const uint32_t key : m_found) {
        steps++;
        auto [from, to] = std::equal_range(first, last, key);
        for (; from != to; ++from) {
            offer(m_children[size_t(from - m_childKey.begin())], textSize, at, best, steps);
        }
    }
}

size_t WildcardIndex::lastMatch(const std::string &text, WildcardWork *work) const {
    if (work != nullptr && work->spent()) {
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
    const bool textHasStar = text.find('*') != std::string::npos;
    steps += text.size();
    markKeys(text, steps);

    // Positions are compared one above, so that 0 stands for none.
    uint32_t best = 0;
    m_heap.clear();
    offerChildren(m_nodes[0], text.size(), 0, best, steps);
    while (!m_heap.empty()) {
        if (steps > limit - std::min(limit, already)) {
            return finish(Unfinished);
        }
        std::pop_heap(m_heap.begin(), m_heap.end());
        const Pending pending = m_heap.back();
        m_heap.pop_back();
        steps += heapSteps(m_heap.size());
        if (pending.bound <= best) {
            break;
        }
        if (pending.confirm) {
            if (countedMatch(text, *m_patterns[pending.node], steps)) {
                best = pending.bound;
                break;
            }
            continue;
        }
        const Node &node = m_nodes[pending.node];
        const size_t at = fit(node, text, pending.at, steps);
        if (at == std::string_view::npos) {
            continue;
        }
        if (!node.leaf) {
            offerChildren(node, text.size(), at, best, steps);
            continue;
        }
        if (!textHasStar) {
            best = node.bound; // the heap's best: nothing left can come later
            break;
        }
        // wildcardMatch reads a '*' of the text against a '*' of the pattern as that byte, so
        // each pattern this leaf ends is asked in turn.
        for (uint32_t i = node.first; i < node.last; i++) {
            steps += heapSteps(m_heap.size());
            m_heap.push_back({m_positions[i] + 1, m_positions[i], 0, true});
            std::push_heap(m_heap.begin(), m_heap.end());
        }
    }
    return finish(best == 0 ? std::string::npos : best - 1);
}

bool wildcardMatch(const std::string &text, const std::string &pattern) {
    uint64_t steps = 0;
    return countedMatch(text, pattern, steps);
}

} // namespace Vesmer
