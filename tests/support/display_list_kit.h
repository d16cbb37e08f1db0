// Test kit for the display-list interpreter: a small console memory, builders of
// HLE display lists and raw RDP lists, writers of the console records the lists
// point at (matrices, viewports, lights, vertices), synthetic microcode segments
// with their database records, and a renderer harness that wires a walker and a
// renderer state to one recording workload.
//
// Offsets are byte offsets into the console memory (physical addresses), as the
// renderer uses them; records are written in the console's field order and land
// in host word order, as the game leaves them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "common/configuration.h"
#include "common/user_configuration.h"
#include "workload/workload_queue.h"
#include "support/console_memory.h"
#include "display_list/display_list_walker.h"
#include "display_list/gbi_database.h"
#include "display_list/renderer_state.h"
#include "support/gbi_words.h"

namespace fh_test {

// A console memory of its own size, zeroed, for one test. Small sizes let a test
// reach its end; reads past it are caught by the sanitizers.
class TestRdram {
public:
    explicit TestRdram(uint32_t size = 1u << 20);

    uint8_t* base() { return m_bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(m_bytes.size()); }
    // A writer of big-endian fields at this offset.
    BeWriter at(uint32_t offset) { return BeWriter(m_bytes.data(), 0x80000000u + offset); }
    void word(uint32_t offset, uint32_t value);
    uint32_t word(uint32_t offset) const;
    // Fills [offset, offset + size) with a byte pattern that depends on the seed.
    void pattern(uint32_t offset, uint32_t size, uint32_t seed);

private:
    std::vector<uint8_t> m_bytes;
};

// Writes 8-byte commands one after another from a start offset.
class DisplayListBuilder {
public:
    DisplayListBuilder(TestRdram& memory, uint32_t start) : m_memory(memory), m_start(start), m_next(start) {}

    DisplayListBuilder& operator<<(const gbi::Command& command);
    // Raw words, for malformed input.
    DisplayListBuilder& raw(uint32_t w0, uint32_t w1) { return *this << gbi::Command{w0, w1}; }

    uint32_t start() const { return m_start; }
    // Offset of the next command to be written.
    uint32_t next() const { return m_next; }

private:
    TestRdram& m_memory;
    uint32_t m_start;
    uint32_t m_next;
};

// Writes a raw RDP command list: single-unit commands as given (the display
// processor reads only bits 24-29 of the command byte, so the HLE words serve, and
// rdp::asRaw gives the hardware's own form), and commands of several 8-byte units
// (triangles, texture rectangles) given word by word.
class RawRdpBuilder {
public:
    RawRdpBuilder(TestRdram& memory, uint32_t start) : m_memory(memory), m_start(start), m_next(start) {}

    RawRdpBuilder& operator<<(const gbi::Command& command);
    // A command of words.size() / 2 units; words[0] holds the command byte in bits
    // 24-29.
    RawRdpBuilder& words(const std::vector<uint32_t>& words);
    // A raw triangle (command byte 0x08-0x0F) of its full length, its words after
    // the first counting up from fill.
    RawRdpBuilder& triangle(uint8_t command, uint32_t fill);
    RawRdpBuilder& textureRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile, uint32_t s,
                               uint32_t t, uint32_t dsdx, uint32_t dtdy, bool flip = false);

    uint32_t start() const { return m_start; }
    uint32_t next() const { return m_next; }
    const uint8_t* begin() const { return m_memory.base() + m_start; }
    const uint8_t* end() const { return m_memory.base() + m_next; }

private:
    TestRdram& m_memory;
    uint32_t m_start;
    uint32_t m_next;
};

// Console records.
// A fixed-point matrix from sixteen integer halves and sixteen fraction halves,
// row by row.
void writeFixedMatrix(TestRdram& memory, uint32_t offset, const int16_t integers[16], const uint16_t fractions[16]);
// A float matrix rounded toward minus infinity to 16.16.
void writeMatrix(TestRdram& memory, uint32_t offset, const float values[4][4]);
void writeViewport(TestRdram& memory, uint32_t offset, int16_t scaleX, int16_t scaleY, int16_t scaleZ,
                   int16_t translateX, int16_t translateY, int16_t translateZ);
// A directional light: colour 0xRRGGBB00 (copied to the second colour), direction bytes.
void writeLight(TestRdram& memory, uint32_t offset, uint32_t rgb, int8_t x, int8_t y, int8_t z);
struct TestVertex {
    int16_t x = 0, y = 0, z = 0;
    uint16_t flag = 0;
    int16_t s = 0, t = 0;
    uint32_t rgba = 0;
};
void writeVertices(TestRdram& memory, uint32_t offset, std::initializer_list<TestVertex> vertices);
// A small perspective scene at base: the modelview (scale 0.5, z moved by -6) at
// base, the projection (x scale 1.5, y scale 1, z -> -z - 2, w = -z) at base +
// 0x40, a 320 x 240 viewport with depth 0.5 +- 0.5 at base + 0x80 and four
// vertices at base + 0x100: (-4, -4), (4, -4), (4, 4), (-4, 4), all at z 4, with
// colours 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00. Loaded, every vertex has
// clip w 4 and screen z 0.75; on screen they are (40, 180), (280, 180), (280, 60)
// and (40, 60), a quad facing the viewer in this order.
void writeQuadScene(TestRdram& memory, uint32_t base);
// A light slot record with every byte given: colour 0xRRGGBB and the constant
// attenuation kc in byte 3, the linear one kl in byte 7, the position as signed
// half words at 8, 10, 12 (whose first bytes are also a directional light's
// direction) and the quadratic attenuation kq in byte 14.
void writePointLight(TestRdram& memory, uint32_t offset, uint32_t rgb, uint8_t kc, uint8_t kl, uint8_t kq, int16_t x,
                     int16_t y, int16_t z);

// A synthetic microcode build: segments of pattern bytes in console memory and the
// database records a test hashes from them.
struct SyntheticMicrocode {
    uint32_t textAddress = 0;
    uint32_t dataAddress = 0;
};
// The record of the first `size` bytes at offset, listing the given builds.
Vesmer::GBISegmentRecord hashSegment(TestRdram& memory, uint32_t offset, uint32_t size,
                                     std::vector<uint32_t> descriptors);
// Writes text and data pattern segments (distinct per seed) and adds one build of
// the family with one text and one data record covering textSize and dataSize.
SyntheticMicrocode addSyntheticBuild(TestRdram& memory, Vesmer::GBIDatabase& database, const std::string& id,
                                     Vesmer::GBIFamily family, uint32_t textAddress, uint32_t dataAddress,
                                     uint32_t seed, uint32_t textSize = 0x400, uint32_t dataSize = 0x100);

// A walker and a renderer state over a TestRdram, recording into workload 0 of
// their own queue, with the raw RDP table bound. The MI register and the count
// of interrupt checks are the harness's.
class RendererHarness {
public:
    explicit RendererHarness(TestRdram& memory, Vesmer::GBIDatabase database = Vesmer::GBIDatabase());

    // A harness whose database holds one synthetic F3DEX2 build, selected.
    static std::unique_ptr<RendererHarness> withF3DEX2(TestRdram& memory);
    // A harness whose database holds one synthetic build of every family with a
    // command set (in the top 24 KiB of the memory), with the given one
    // selected; every build carries the given flags.
    static std::unique_ptr<RendererHarness> withFamilies(TestRdram& memory, Vesmer::GBIFamily selected,
                                                         const Vesmer::GBIDescriptor& flags = {});

    void selectMicrocode(const SyntheticMicrocode& microcode, bool resetFromTask = true);
    // Walks an HLE list at offset, or raw commands in [start, end).
    void runDisplayList(uint32_t offset);
    void runRawCommands(uint32_t start, uint32_t end);
    // Records a draw of this many triangles the way the draw paths do: starts the
    // pair of a changed image, opens a group when the last one differs, copies
    // the changed attributes, then counts the triangles in.
    void recordTriangles(uint32_t count, uint32_t groupType = 4, uint32_t transformIndex = 0);
    // Submits the frame as the full sync does, then frees its slot as the workload thread would
    // once done, so that frames can be submitted without end; submitted() is the frame until the
    // next submission.
    void submitFrame();

    // The workload being recorded (the queue's write slot), and the one submitted last.
    Vesmer::Workload& workload() { return queue.workloads[queue.writeCursor & 3]; }
    Vesmer::Workload& submitted() { return queue.workloads[queue.previousWriteIndex()]; }
    Vesmer::RSP& rsp() { return *state.rsp; }
    Vesmer::RDP& rdp() { return *state.rdp; }

    TestRdram& memory;
    // The synthetic builds by family number (withFamilies).
    SyntheticMicrocode builds[Vesmer::GBIFamilyCount] = {};
    uint32_t miRegister = 0;
    Vesmer::WorkloadQueue queue;
    Vesmer::DisplayListWalker walker;
    Vesmer::RendererState state;
    Vesmer::EmulatorConfiguration emulatorConfig;
    Vesmer::EnhancementConfiguration enhancementConfig;
    Vesmer::UserConfiguration userConfig;
};

// How often the harnesses' check-interrupts callback ran.
uint32_t interruptChecks();

// One-line descriptions, for expectations written as tables.
std::string describeTile(const Vesmer::TileDescriptor& tile);
std::string describeImage(const Vesmer::RDPImage& image);
std::string describeRect(const Vesmer::SubpixelRect& rect);
std::string describeColor(const Vesmer::Float4& color);
// A named part of the RDP state: "tile0".."tile7", "texture", "color", "depth",
// "combine", "othermode", "env", "prim", "primlod", "primdepth", "blend", "fog",
// "fill", "scissor", "convert", "key", "depths" (the eight stack depths).
std::string describeRdp(const Vesmer::RDP& rdp, const std::string& part);
// A recorded draw: index, triangles, combine, other mode, geometry mode, fill,
// prim and env colours, scissor and the changed attributes.
std::string describeDraw(const Vesmer::DrawCall& draw);
// Every draw of the workload in order, as "pair P group G: <draw>".
std::vector<std::string> describeDraws(const Vesmer::Workload& workload);

} // namespace fh_test
