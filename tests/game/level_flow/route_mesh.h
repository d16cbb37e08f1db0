// Floor meshes for the route search's tests and benchmark: a grid of square
// quads in x and z, each split into two triangles whose neighbour links are
// worked out from shared edges (neighbour k across the edge from corner k to
// corner k + 1), optionally with triangles of their own that nothing reaches.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "support/level_builder.h"

namespace level_flow_test {

struct RouteMesh {
    std::vector<std::array<float, 4>> vertices;
    std::vector<fh_test::LevelBuilder::MeshTri> tris;
    uint32_t columns = 0, rows = 0;

    // Quad (i, j) covers x in [i s, (i + 1) s] and z in [j s, (j + 1) s]; its
    // triangles are a(i, j) = {(i, j), (i, j + 1), (i + 1, j)} and b(i, j) =
    // {(i + 1, j + 1), (i + 1, j), (i, j + 1)}.
    static RouteMesh grid(uint32_t columns, uint32_t rows, float s) {
        RouteMesh m;
        m.columns = columns;
        m.rows = rows;
        for (uint32_t j = 0; j <= rows; ++j)
            for (uint32_t i = 0; i <= columns; ++i)
                m.vertices.push_back({s * static_cast<float>(i), 0.0f, s * static_cast<float>(j), 0.0f});
        auto p = [&](uint32_t i, uint32_t j) { return static_cast<uint16_t>(j * (columns + 1) + i); };
        for (uint32_t j = 0; j < rows; ++j)
            for (uint32_t i = 0; i < columns; ++i) {
                fh_test::LevelBuilder::MeshTri a, b;
                a.v = {p(i, j), p(i, j + 1), p(i + 1, j)};
                b.v = {p(i + 1, j + 1), p(i + 1, j), p(i, j + 1)};
                m.tris.push_back(a);
                m.tris.push_back(b);
            }
        m.link();
        return m;
    }
    uint32_t a(uint32_t i, uint32_t j) const { return 2 * (j * columns + i); }
    uint32_t b(uint32_t i, uint32_t j) const { return a(i, j) + 1; }

    // A triangle that shares no edge with the others.
    uint32_t add_lone(std::array<float, 3> x, std::array<float, 3> z) {
        fh_test::LevelBuilder::MeshTri t;
        for (uint32_t k = 0; k < 3; ++k) {
            t.v[k] = static_cast<uint16_t>(vertices.size());
            vertices.push_back({x[k], 0.0f, z[k], 0.0f});
        }
        tris.push_back(t);
        return static_cast<uint32_t>(tris.size() - 1);
    }

    void build(fh_test::LevelBuilder& level) const {
        level.mesh(1, vertices, tris, {{-1e6f, -1e6f, 1e6f, 1e6f, static_cast<uint32_t>(tris.size())}});
    }

private:
    void link() {
        std::map<std::pair<uint16_t, uint16_t>, std::vector<std::pair<uint32_t, uint32_t>>> edges;
        for (uint32_t t = 0; t < tris.size(); ++t)
            for (uint32_t k = 0; k < 3; ++k) {
                uint16_t x = tris[t].v[k], y = tris[t].v[(k + 1) % 3];
                edges[{std::min(x, y), std::max(x, y)}].push_back({t, k});
            }
        for (const auto& [edge, sides] : edges)
            if (sides.size() == 2) {
                tris[sides[0].first].adjacent[sides[0].second] = static_cast<int32_t>(sides[1].first);
                tris[sides[1].first].adjacent[sides[1].second] = static_cast<int32_t>(sides[0].first);
            }
    }
};

}  // namespace level_flow_test
