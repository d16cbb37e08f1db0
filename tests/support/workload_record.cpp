/*
 * Writes a workload out as text that a test can compare. describeWorkload walks it in a fixed
 * order: the counts, the draw-data lists, the transform address map, the tiles, the loads, then
 * the framebuffer pairs with their projection groups and draws nested inside. Fields that help to
 * place a difference are printed in plain numbers, and others are folded into a Digest printed as
 * hex at the end of the line. The digests take values as they lie in memory, so records match only
 * between builds with the same field types, hashing order and byte order.
 */
#include "support/workload_record.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <type_traits>
#include <vector>

#include "workload/workload.h"
#include "support/display_list_kit.h"

namespace fh_test {

namespace {

// FNV-1a over bytes.
struct Digest {
    // Every byte is mixed into the value left by the bytes before it, so the order of the fields
    // counts. A digest that was fed nothing keeps this start: an empty transformAddressMap is
    // written as "0 cbf29ce484222325".
    uint64_t value = 0xCBF29CE484222325ull;

    void bytes(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) {
            value = (value ^ p[i]) * 0x100000001B3ull;
        }
    }
    // Returns the digest itself so that fields can be chained. Floats count by their bits: 0.0f
    // and -0.0f compare equal but give different digests.
    template <typename T>
    Digest& operator<<(const T& field) {
        // Structs and enumerations do not compile here. A struct could bring padding bytes of no
        // defined value into the digest, so its fields are passed singly, or the caller chooses
        // bytes() on purpose.
        static_assert(std::is_arithmetic_v<T>, "fields are hashed one by one");
        bytes(&field, sizeof(field));
        return *this;
    }
};

std::string hex(uint64_t value) {
    // Sixteen digits and the terminating zero. Leading zeros are kept, so digests line up from one
    // record to another.
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One line per chunk of at most 1024 elements of a list, hashed as the elements
// lie in memory: every record listed so is made of 2- and 4-byte fields without
// padding (the GPU reads them so).
template <typename T>
void listLines(std::ostringstream& out, const char* name, const std::vector<T>& list) {
    // The size line is written for an empty list too, so a list that is empty in one record and
    // filled in the other still shows up under its name.
    out << name << " " << list.size() << "\n";
    for (size_t first = 0; first < list.size(); first += 1024) {
        // The last chunk takes what is left: 2500 elements give chunks at 0, 1024 and 2048 with
        // 1024, 1024 and 452 elements.
        const size_t count = std::min<size_t>(1024, list.size() - first);
        // A new digest for each chunk keeps a changed element from altering the lines of the
        // chunks after it.
        Digest digest;
        digest.bytes(list.data() + first, count * sizeof(T));
        out << "  " << name << "[" << first << "..] " << hex(digest.value) << "\n";
    }
}

void rect(Digest& d, const Vesmer::SubpixelRect& r) { d << r.ulx << r.uly << r.lrx << r.lry; }

// Shared by the draw tiles and the load operations, so a field added here changes the digests of
// both.
void tileDescriptor(Digest& d, const Vesmer::TileDescriptor& t) {
    d << t.fmt << t.siz << t.line << t.tmem << t.palette << t.cms << t.cmt << t.masks << t.maskt << t.shifts
      << t.shiftt << t.uls << t.ult << t.lrs << t.lrt;
}

// Some of these fields, such as the triangle count and the world index range, are also printed
// beside the digest. When the printed numbers agree and the digest does not, the difference is in
// one of the others.
uint64_t drawDigest(const Vesmer::DrawCall& c) {
    Digest d;
    d << c.drawIndex << c.minWorldIndex << c.maxWorldIndex << c.triangleCount;
    rect(d, c.rect);
    d << c.rectDsdx << c.rectDtdy << c.rectLeftOrigin << c.rectRightOrigin;
    rect(d, c.scissor);
    d << c.scissorMode << c.scissorLeftOrigin << c.scissorRightOrigin << c.combine << c.otherModeL << c.otherModeH;
    // Hashed as one piece of memory, as is the material below, so any padding in these structs
    // would count as well.
    d.bytes(&c.rdpParams, sizeof(c.rdpParams));
    d << c.fillColor << c.tileIndex << c.tileCount << c.loadIndex << c.loadCount << c.textureOn << c.textureTile
      << c.textureLevels << c.geometryMode << c.objRenderMode << c.cullBothMask << c.shadingSmoothMask << c.noN
      << c.vertexTestMode << c.vertexTestIndex << c.faceIndicesStart << c.firstVertex << c.highlightColor
      << c.extendedRDPFlags;
    d.bytes(&c.material, sizeof(c.material));
    d << c.changedAttributes << c.interpolationEnabled;
    return d.value;
}

} // namespace

std::string describeWorkload(const Vesmer::Workload& w) {
    std::ostringstream out;
    out << "counts pairs " << w.framebufferPairCount << " closed " << w.closedFramebufferPairCount << " draws "
        << w.drawCallCount << " testedFaces " << w.faceIndexCapacity << " vertices " << w.vertexCount() << "\n";
    // The name written is that of the member, and the order of these calls is the order of the
    // record. Both records of a comparison must come from the same sequence.
    listLines(out, "posShorts", w.posShorts);
    listLines(out, "velShorts", w.velShorts);
    listLines(out, "texcoords", w.texcoords);
    listLines(out, "colorBytes", w.colorBytes);
    listLines(out, "viewProjIndices", w.viewProjIndices);
    listLines(out, "worldIndices", w.worldIndices);
    listLines(out, "fogIndices", w.fogIndices);
    listLines(out, "lightIndices", w.lightIndices);
    listLines(out, "lightCounts", w.lightCounts);
    listLines(out, "lookAtIndices", w.lookAtIndices);
    listLines(out, "transformedPositions", w.transformedPositions);
    listLines(out, "screenPositions", w.screenPositions);
    listLines(out, "faceIndices", w.faceIndices);
    listLines(out, "modifyEntries", w.modifyEntries);
    listLines(out, "viewTransforms", w.viewTransforms);
    listLines(out, "projTransforms", w.projTransforms);
    listLines(out, "viewProjTransforms", w.viewProjTransforms);
    listLines(out, "viewports", w.viewports);
    listLines(out, "projectionOrigins", w.projectionOrigins);
    listLines(out, "viewProjGroupIndices", w.viewProjGroupIndices);
    listLines(out, "worldTransforms", w.worldTransforms);
    listLines(out, "worldGroupIndices", w.worldGroupIndices);
    listLines(out, "worldSegmentedAddresses", w.worldSegmentedAddresses);
    listLines(out, "worldPhysicalAddresses", w.worldPhysicalAddresses);
    listLines(out, "transformFirstVertices", w.transformFirstVertices);
    listLines(out, "fogs", w.fogs);
    listLines(out, "lights", w.lights);
    listLines(out, "lookAts", w.lookAts);
    listLines(out, "transformGroups", w.transformGroups);
    listLines(out, "rdpTiles", w.rdpTiles);
    listLines(out, "rectPositions", w.rectPositions);
    listLines(out, "rectTexcoords", w.rectTexcoords);
    listLines(out, "rectColors", w.rectColors);
    listLines(out, "rdpParams", w.rdpParams);
    listLines(out, "drawExtras", w.drawExtras);
    {
        Digest d;
        // The pairs are chained in the map's own iteration order, so the same pairs visited in
        // another order would give another digest.
        for (const auto& [address, index] : w.transformAddressMap) {
            d << address << index;
        }
        out << "transformAddressMap " << w.transformAddressMap.size() << " " << hex(d.value) << "\n";
    }
    out << "drawTiles " << w.drawTiles.size() << "\n";
    for (size_t i = 0; i < w.drawTiles.size(); ++i) {
        const Vesmer::DrawCallTile& t = w.drawTiles[i];
        Digest d;
        tileDescriptor(d, t.tile);
        // The S and T ranges are left out of the digest and only printed, so a line that differs
        // in its range alone has the same hex value.
        d << t.hash << t.sampleWidth << t.sampleHeight << t.rowTexels << t.tlutMode << t.fromFramebuffer
          << t.usesTileCopy << t.tileCopyWidth << t.tileCopyHeight << t.reinterpret << t.copySiz << t.copyFmt
          << t.tmemOverflow << t.used;
        out << "  drawTile " << i << " s " << t.minS << ".." << t.maxS << " t " << t.minT << ".." << t.maxT << " "
            << hex(d.value) << "\n";
    }
    out << "loadOperations " << w.loadOperations.size() << "\n";
    for (const Vesmer::LoadOperation& load : w.loadOperations) {
        Digest d;
        // The cast fixes the type at four bytes in the digest and lets an enumeration through
        // operator<<.
        d << static_cast<uint32_t>(load.type);
        tileDescriptor(d, load.tile);
        d << load.textureImage.address << load.textureImage.fmt << load.textureImage.siz << load.textureImage.width
          << load.tileIndex << load.uls << load.ult << load.lrs << load.lrt;
        // Loads carry no index in their line. Their place in the list is told by counting from the
        // loadOperations line.
        out << "  load " << hex(d.value) << "\n";
    }
    // The workload's count sets the end, not the size of the container, so entries past the count
    // are not recorded. The groups and draws below are bounded by their own counts in the same
    // way.
    for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
        const Vesmer::FramebufferPair& pair = w.framebufferPairs[p];
        // Without int(), a format or size held in a byte-sized type would be streamed as a
        // character instead of a number.
        out << "pair " << p << " color " << pair.colorAddress << "/" << int(pair.colorFmt) << "/" << int(pair.colorSiz)
            << "/" << pair.colorWidth << " depth " << pair.depthAddress << " groups " << pair.projectionGroupCount
            << " draws " << pair.drawCount << " depthRead " << pair.depthRead << " depthWrite " << pair.depthWrite
            << " fillOnly " << pair.fillOnly << " dither " << pair.ditherCounts[0] << "," << pair.ditherCounts[1]
            << "," << pair.ditherCounts[2] << "," << pair.ditherCounts[3] << " flush " << pair.flushReason << "\n";
        out << "  areas scissor " << describeRect(pair.scissorArea) << " color " << describeRect(pair.drawColorArea)
            << " depth " << describeRect(pair.drawDepthArea) << "\n";
        for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
            const Vesmer::ProjectionGroup& group = pair.projectionGroups[g];
            out << "  group " << g << " type " << group.type << " transform " << group.transformIndex << " draws "
                << group.drawCount << " lights " << group.lightCount << " scissor "
                << describeRect(group.groupScissor) << " flag " << int(group.flag) << "\n";
            for (uint32_t k = 0; k < group.drawCount; ++k) {
                const Vesmer::DrawCall& draw = group.draws[k];
                out << "    draw " << draw.drawIndex << " triangles " << draw.triangleCount << " faces "
                    << draw.faceIndicesStart << " world " << draw.minWorldIndex << ".." << draw.maxWorldIndex
                    << " tiles " << draw.tileIndex << "+" << draw.tileCount << " " << hex(drawDigest(draw)) << "\n";
            }
        }
    }
    return out.str();
}

// The newline that ends a record adds no empty last line: "a\nb\n" gives two lines, and an empty
// record gives none.
std::vector<std::string> workloadLines(const std::string& record) {
    std::vector<std::string> result;
    std::istringstream in(record);
    for (std::string line; std::getline(in, line);) {
        result.push_back(line);
    }
    return result;
}

} // namespace fh_test
