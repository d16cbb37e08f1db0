/*
 * Gives renderer tests their input, a renderer to run it and text to compare. Builders and record
 * writers place commands, matrices, lights and vertices in a TestRdram; addSyntheticBuild fills
 * memory with made-up microcode and registers its hashes in a GBIDatabase. RendererHarness takes
 * that database, connects walker, state and queue, and needs a microcode selected before display
 * lists run, which its factories do. The describe functions turn the resulting RDP state and draw
 * calls into strings.
 */
#include "support/display_list_kit.h"

#include <algorithm>
#include <cinttypes>
#include <iterator>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xxhash.h>

#include "display_list/rdp.h"
#include "display_list/rsp.h"

namespace fh_test {

using namespace Vesmer;

namespace {

// Running total for the whole process. Nothing resets it, so a test should compare the values of
// interruptChecks() before and after its action.
uint32_t g_interruptChecks = 0;

void countInterruptCheck() { ++g_interruptChecks; }

std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

// Text beyond 511 characters is cut off, which bounds the longest line a describe function can
// build with one call.
std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof(text), pattern, arguments);
    va_end(arguments);
    return text;
}

} // namespace

// --- TestRdram ---------------------------------------------------------------

TestRdram::TestRdram(uint32_t size) : m_bytes(size, 0) {}

// Copies the word in the host's byte order, unlike the record writers, which go through BeWriter.
// memcpy also permits offsets that are not word-aligned. The caller keeps offset + 4 within the
// memory size.
void TestRdram::word(uint32_t offset, uint32_t value) { std::memcpy(m_bytes.data() + offset, &value, 4); }

uint32_t TestRdram::word(uint32_t offset) const {
    uint32_t value;
    std::memcpy(&value, m_bytes.data() + offset, 4);
    return value;
}

// Fills the range with a repeatable xorshift sequence, so equal seeds give equal bytes and
// therefore equal hashes. The added constant keeps seed 0 from starting at state 0, where xorshift
// would stay and write nothing but zeros.
void TestRdram::pattern(uint32_t offset, uint32_t size, uint32_t seed) {
    uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (uint32_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        m_bytes[offset + i] = static_cast<uint8_t>(x);
    }
}

// --- Builders ----------------------------------------------------------------

DisplayListBuilder& DisplayListBuilder::operator<<(const gbi::Command& command) {
    // A command takes 8 bytes, w0 first, and m_next moves past it, so chained commands lie back to
    // back.
    m_memory.word(m_next, command.w0);
    m_memory.word(m_next + 4, command.w1);
    m_next += 8;
    return *this;
}

RawRdpBuilder& RawRdpBuilder::operator<<(const gbi::Command& command) { return words({command.w0, command.w1}); }

RawRdpBuilder& RawRdpBuilder::words(const std::vector<uint32_t>& words) {
    for (uint32_t word : words) {
        m_memory.word(m_next, word);
        m_next += 4;
    }
    return *this;
}

// Makes a raw triangle of the right length with recognizable contents instead of real edge data.
// With fill 0x100 the words after the first are 0x101, 0x102 and so on, so a misplaced word shows
// up by its value.
RawRdpBuilder& RawRdpBuilder::triangle(uint8_t command, uint32_t fill) {
    const uint32_t units = rawCommandLength(command);
    // The length comes in 64-bit units, so each unit needs two words. It must be at least 1,
    // because the first word is written unconditionally.
    std::vector<uint32_t> all(2 * units);
    all[0] = (uint32_t(command & 0x3F) << 24) | (fill & 0x00FFFFFF);
    for (uint32_t i = 1; i < all.size(); ++i) {
        all[i] = fill + i;
    }
    return words(all);
}

RawRdpBuilder& RawRdpBuilder::textureRect(uint32_t ulx, uint32_t uly, uint32_t lrx, uint32_t lry, uint32_t tile,
                                          uint32_t s, uint32_t t, uint32_t dsdx, uint32_t dtdy, bool flip) {
    // The raw form is four words in a row: the command's own two, then s over t, then dsdx over
    // dtdy, with the first of each pair in the upper half.
    const gbi::Command first = gbi::rdp::asRaw(gbi::rdp::textureRect(ulx, uly, lrx, lry, tile, flip));
    return words({first.w0, first.w1, gbi::field(s, 16, 16) | gbi::field(t, 0, 16),
                  gbi::field(dsdx, 16, 16) | gbi::field(dtdy, 0, 16)});
}

// --- Records -----------------------------------------------------------------

void writeFixedMatrix(TestRdram& memory, uint32_t offset, const int16_t integers[16], const uint16_t fractions[16]) {
    // The sixteen integer halves come first and the sixteen fractions follow, 64 bytes in all; the
    // two halves of one element lie 32 bytes apart.
    BeWriter writer = memory.at(offset);
    for (int i = 0; i < 16; ++i) {
        writer.s16(integers[i]);
    }
    for (int i = 0; i < 16; ++i) {
        writer.u16(fractions[i]);
    }
}

void writeMatrix(TestRdram& memory, uint32_t offset, const float values[4][4]) {
    int16_t integers[16];
    uint16_t fractions[16];
    for (int i = 0; i < 16; ++i) {
        // floor rounds toward minus infinity, so the signed upper half plus the unsigned fraction
        // gives the value back. For -1.5 the product is -98304, which splits into integer -2 and
        // fraction 0x8000, that is -2 + 0.5. Values must lie from -32768 to below 32768 to fit the
        // 16.16 format.
        const int32_t fixed = static_cast<int32_t>(std::floor(static_cast<double>(values[i / 4][i % 4]) * 65536.0));
        integers[i] = static_cast<int16_t>(fixed >> 16);
        fractions[i] = static_cast<uint16_t>(fixed & 0xFFFF);
    }
    writeFixedMatrix(memory, offset, integers, fractions);
}

void writeViewport(TestRdram& memory, uint32_t offset, int16_t scaleX, int16_t scaleY, int16_t scaleZ,
                   int16_t translateX, int16_t translateY, int16_t translateZ) {
    // The fourth component of both scale and translation is written as 0, which makes the record
    // 16 bytes.
    memory.at(offset).s16(scaleX).s16(scaleY).s16(scaleZ).s16(0).s16(translateX).s16(translateY).s16(translateZ).s16(0);
}

// The colour sits in the top three bytes: 0x11223300 means red 0x11, green 0x22, blue 0x33, and
// the lowest byte is ignored. writePointLight expects it one byte lower, as 0x00112233. The colour
// is stored twice, and the closing zero word fills the record to 16 bytes.
void writeLight(TestRdram& memory, uint32_t offset, uint32_t rgb, int8_t x, int8_t y, int8_t z) {
    const uint8_t r = static_cast<uint8_t>(rgb >> 24);
    const uint8_t g = static_cast<uint8_t>(rgb >> 16);
    const uint8_t b = static_cast<uint8_t>(rgb >> 8);
    memory.at(offset)
        .bytes({r, g, b, 0, r, g, b, 0})
        .bytes({static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z), 0})
        .u32(0);
}

void writeVertices(TestRdram& memory, uint32_t offset, std::initializer_list<TestVertex> vertices) {
    BeWriter writer = memory.at(offset);
    for (const TestVertex& v : vertices) {
        // One vertex takes 16 bytes: six half-words and the colour word. The writer carries on
        // from one vertex to the next, so the records are contiguous.
        writer.s16(v.x).s16(v.y).s16(v.z).u16(v.flag).s16(v.s).s16(v.t).u32(v.rgba);
    }
}

// Lays out a scene that can be checked by hand: model-view at base, projection at +0x40, viewport
// at +0x80 and four vertices at +0x100, up to base + 0x140. The model-view matrix halves
// coordinates and moves z by -6, so corner (4, 4, 4) becomes (2, 2, -4). The projection gives clip
// (3, 2, 2, 4), hence 0.75, 0.5, 0.5 after the divide. With the viewport in quarter pixels, the
// quad covers x 40 to 280 and y 60 to 180.
void writeQuadScene(TestRdram& memory, uint32_t base) {
    const int16_t modelViewIntegers[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -6, 1};
    const uint16_t modelViewFractions[16] = {0x8000, 0, 0, 0, 0, 0x8000, 0, 0, 0, 0, 0x8000, 0, 0, 0, 0, 0};
    writeFixedMatrix(memory, base, modelViewIntegers, modelViewFractions);
    const int16_t projectionIntegers[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
    const uint16_t projectionFractions[16] = {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    writeFixedMatrix(memory, base + 0x40, projectionIntegers, projectionFractions);
    writeViewport(memory, base + 0x80, 4 * 160, 4 * 120, 512, 4 * 160, 4 * 120, 512);
    writeVertices(memory, base + 0x100,
                  {{-4, -4, 4, 0, 0, 0, 0x11223344},
                   {4, -4, 4, 0, 0, 0, 0x55667788},
                   {4, 4, 4, 0, 0, 0, 0x99AABBCC},
                   {-4, 4, 4, 0, 0, 0, 0xDDEEFF00}});
}

void writePointLight(TestRdram& memory, uint32_t offset, uint32_t rgb, uint8_t kc, uint8_t kl, uint8_t kq, int16_t x,
                     int16_t y, int16_t z) {
    const uint8_t r = static_cast<uint8_t>(rgb >> 16);
    const uint8_t g = static_cast<uint8_t>(rgb >> 8);
    const uint8_t b = static_cast<uint8_t>(rgb);
    // The three attenuation bytes are spread out: kc follows the first colour copy, kl the second,
    // and kq the position. The last 0 pads the record to 16 bytes.
    memory.at(offset).bytes({r, g, b, kc, r, g, b, kl}).s16(x).s16(y).s16(z).bytes({kq, 0});
}

// --- Synthetic microcode -----------------------------------------------------

GBISegmentRecord hashSegment(TestRdram& memory, uint32_t offset, uint32_t size, std::vector<uint32_t> descriptors) {
    GBISegmentRecord record;
    record.size = size;
    record.hash = XXH3_64bits(memory.base() + offset, size);
    record.descriptors = std::move(descriptors);
    return record;
}

SyntheticMicrocode addSyntheticBuild(TestRdram& memory, GBIDatabase& database, const std::string& id,
                                     GBIFamily family, uint32_t textAddress, uint32_t dataAddress, uint32_t seed,
                                     uint32_t textSize, uint32_t dataSize) {
    // Text and data get different seeds that do not collide between neighbouring builds: seed 20
    // uses 41 and 42, seed 21 uses 43 and 44. Equal contents would give equal hashes and make
    // builds of the same size indistinguishable.
    memory.pattern(textAddress, textSize, seed * 2 + 1);
    memory.pattern(dataAddress, dataSize, seed * 2 + 2);
    GBIDescriptor descriptor;
    descriptor.id = id;
    descriptor.family = family;
    // Both segment records carry this index, which ties the text and the data to the same
    // descriptor.
    const uint32_t index = database.addDescriptor(descriptor);
    database.textRecords.push_back(hashSegment(memory, textAddress, textSize, {index}));
    database.dataRecords.push_back(hashSegment(memory, dataAddress, dataSize, {index}));
    return {textAddress, dataAddress};
}

// --- Harness -----------------------------------------------------------------

RendererHarness::RendererHarness(TestRdram& rdram, GBIDatabase database)
    : memory(rdram), walker(std::move(database)), state(rdram.base(), rdram.size(), &miRegister, countInterruptCheck) {
    // The walker and the state are handed pointers to each other and to further members of this
    // object. The factories build the harness in place behind a unique_ptr, so passing that
    // pointer on leaves these addresses valid.
    walker.setRendererState(&state);
    RendererSetup record;
    record.walker = &walker;
    record.workloadQueue = &queue;
    record.emulatorConfig = &emulatorConfig;
    record.enhancementConfig = &enhancementConfig;
    record.userConfig = &userConfig;
    state.setup(record);
    state.rdp->bindRawCommandTable();
}

// The microcode sits at the top of memory, from 0x800 bytes below the end, so a test's own data
// must stay beneath that. The database is completed before it is moved into the harness.
std::unique_ptr<RendererHarness> RendererHarness::withF3DEX2(TestRdram& memory) {
    GBIDatabase database;
    const SyntheticMicrocode microcode = addSyntheticBuild(memory, database, "Test F3DEX2", GBIFamily::F3DEX2,
                                                           memory.size() - 0x800, memory.size() - 0x200, 7);
    auto harness = std::make_unique<RendererHarness>(memory, std::move(database));
    harness->selectMicrocode(microcode);
    return harness;
}

// Registers a build for each family from 2 up and then selects one. The first two entries of
// builds stay zeroed, so selected must have a value of at least 2.
std::unique_ptr<RendererHarness> RendererHarness::withFamilies(TestRdram& memory, GBIFamily selected,
                                                               const GBIDescriptor& flags) {
    GBIDatabase database;
    SyntheticMicrocode builds[GBIFamilyCount] = {};
    for (uint32_t family = 2; family < GBIFamilyCount; ++family) {
        // Each family has a 0x800-byte slot, counted down from the end of memory: family 2 starts
        // at size - 0x800, family 3 at size - 0x1000. Its data begins 0x600 into the slot.
        const uint32_t text = memory.size() - 0x800 * (family - 1);
        builds[family] = addSyntheticBuild(memory, database, "Test family " + std::to_string(family),
                                           static_cast<GBIFamily>(family), text, text + 0x600, 20 + family);
        // This is the descriptor just added for the current family, so the flags have to be copied
        // before the next build is added. Each family gets the same flags.
        GBIDescriptor& descriptor = database.descriptors.back();
        descriptor.lite = flags.lite;
        descriptor.noN = flags.noN;
        descriptor.rej = flags.rej;
        descriptor.hBuild = flags.hBuild;
        descriptor.pointLighting = flags.pointLighting;
    }
    auto harness = std::make_unique<RendererHarness>(memory, std::move(database));
    std::copy(std::begin(builds), std::end(builds), std::begin(harness->builds));
    harness->selectMicrocode(harness->builds[static_cast<uint32_t>(selected)]);
    return harness;
}

void RendererHarness::selectMicrocode(const SyntheticMicrocode& microcode, bool resetFromTask) {
    walker.selectMicrocode(microcode.textAddress, microcode.dataAddress, resetFromTask);
}

// The walker takes the position twice, as a console offset and as the host pointer to the same
// byte.
void RendererHarness::runDisplayList(uint32_t offset) { walker.interpretDisplayList(offset, memory.base() + offset); }

void RendererHarness::runRawCommands(uint32_t start, uint32_t end) {
    walker.interpretRDPCommands(start, memory.base() + start, memory.base() + end);
}

// Stands in for a triangle command without any vertices. Calls with unchanged state add up in the
// pending draw call, so counts 2 and 1 leave one draw with 3 triangles.
void RendererHarness::recordTriangles(uint32_t count, uint32_t groupType, uint32_t transformIndex) {
    // Image changes are applied before the current framebuffer pair is looked up, as they can
    // decide which pair the triangles belong to.
    state.rdp->applyImageChanges();
    Workload& frame = workload();
    FramebufferPair& pair = frame.framebufferPairs[frame.currentFramebufferPairIndex()];
    if (!pair.lastProjectionGroupMatches(transformIndex, groupType)) {
        // The pending draw call is flushed before the new group exists, so triangles counted so
        // far stay with the group they were recorded for.
        state.flush();
        pair.addProjectionGroup(transformIndex, groupType);
    }
    if (state.flushIfAttributesChanged()) {
        state.updateDrawCall();
    }
    state.pendingDrawCall.triangleCount += count;
}

void RendererHarness::submitFrame() {
    state.submitFrame();
    // No consumer runs in the harness, so the released cursor is moved by hand. The index is read
    // after the submission, which may advance the queue.
    queue.releasedCursor = queue.previousWriteIndex();
}

uint32_t interruptChecks() { return g_interruptChecks; }

// --- Printers ----------------------------------------------------------------

std::string describeTile(const TileDescriptor& t) {
    return format("fmt %u siz %u line %u tmem %u pal %u cms %u cmt %u masks %u maskt %u shifts %u shiftt %u rect "
                  "%u,%u %u,%u",
                  t.fmt, t.siz, t.line, t.tmem, t.palette, t.cms, t.cmt, t.masks, t.maskt, t.shifts, t.shiftt, t.uls,
                  t.ult, t.lrs, t.lrt);
}

std::string describeImage(const RDPImage& image) {
    return format("0x%08X fmt %u siz %u width %u", image.address, image.fmt, image.siz, image.width);
}

std::string describeRect(const SubpixelRect& rect) {
    return format("%d,%d %d,%d", rect.ulx, rect.uly, rect.lrx, rect.lry);
}

std::string describeColor(const Float4& color) {
    // Four significant digits keep expected strings short, but differences smaller than that do
    // not show: 0.50001 prints as 0.5.
    return format("%.4g %.4g %.4g %.4g", color.x, color.y, color.z, color.w);
}

std::string describeRdp(const RDP& rdp, const std::string& part) {
    // Accepts tile0 to tile7. Another digit, as in tile8, falls through to the unknown-part text,
    // so the array index stays within 0 to 7.
    if (part.size() == 5 && part.compare(0, 4, "tile") == 0 && part[4] >= '0' && part[4] <= '7') {
        return describeTile(rdp.tiles[part[4] - '0']);
    }
    if (part == "texture") return describeImage(rdp.textureImage);
    if (part == "color") return describeImage(rdp.colorImage) + (rdp.colorImageChanged ? " changed" : "");
    if (part == "depth") return format("0x%08X%s", rdp.depthImageAddress, rdp.depthImageChanged ? " changed" : "");
    if (part == "combine") return format("0x%016" PRIX64, rdp.combine());
    if (part == "othermode") return format("0x%06X 0x%08X", rdp.otherModeHigh, rdp.otherModeLow);
    if (part == "env") return describeColor(rdp.envColor());
    if (part == "prim") return describeColor(rdp.primColor());
    if (part == "primlod") return describeColor(rdp.primLOD());
    if (part == "primdepth") return describeColor(rdp.primDepth());
    if (part == "blend") return describeColor(rdp.blendColor());
    if (part == "fog") return describeColor(rdp.fogColor());
    if (part == "fill") return format("0x%08X", rdp.fillColor());
    if (part == "scissor") {
        return describeRect(rdp.scissor()) + format(" mode %u origins %u %u", rdp.scissorMode(), rdp.scissorLeftOrigin,
                                                    rdp.scissorRightOrigin);
    }
    if (part == "convert") {
        return format("%d %d %d %d %d %d", rdp.convertK[0], rdp.convertK[1], rdp.convertK[2], rdp.convertK[3],
                      rdp.convertK[4], rdp.convertK[5]);
    }
    if (part == "key") return describeColor(rdp.keyCenter) + " / " + describeColor(rdp.keyScale);
    if (part == "depths") {
        return format("combine %d env %d prim %d primdepth %d blend %d fog %d fill %d scissor %d", rdp.combineDepth,
                      rdp.envColorDepth, rdp.primColorDepth, rdp.primDepthDepth, rdp.blendColorDepth,
                      rdp.fogColorDepth, rdp.fillColorDepth, rdp.scissorDepth);
    }
    // Returned as text, so a misspelled part fails the comparison and names itself in the test
    // output.
    return "unknown part " + part;
}

std::string describeDraw(const DrawCall& d) {
    const Float4 prim{d.rdpParams.primColor[0], d.rdpParams.primColor[1], d.rdpParams.primColor[2],
                      d.rdpParams.primColor[3]};
    const Float4 env{d.rdpParams.envColor[0], d.rdpParams.envColor[1], d.rdpParams.envColor[2],
                     d.rdpParams.envColor[3]};
    // The strings behind the c_str() pointers are temporaries that live until the full call ends,
    // so format can still read them.
    return format("#%u tris %u combine 0x%016" PRIX64 " om 0x%06X/0x%08X geo 0x%08X fill 0x%08X prim %s env %s "
                  "scissor %s changed 0x%08X",
                  d.drawIndex, d.triangleCount, d.combine, d.otherModeH, d.otherModeL, d.geometryMode, d.fillColor,
                  describeColor(prim).c_str(), describeColor(env).c_str(), describeRect(d.scissor).c_str(),
                  d.changedAttributes);
}

// Walks framebuffer pairs, projection groups and draws in recorded order, bounded by their counts
// rather than by container sizes. Triangles still held in the state's pending draw call do not
// appear until they are flushed into a group.
std::vector<std::string> describeDraws(const Workload& workload) {
    std::vector<std::string> lines;
    for (uint32_t p = 0; p < workload.framebufferPairCount; ++p) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t g = 0; g < pair.projectionGroupCount; ++g) {
            const ProjectionGroup& group = pair.projectionGroups[g];
            for (uint32_t i = 0; i < group.drawCount; ++i) {
                lines.push_back(format("pair %u group %u: ", p, g) + describeDraw(group.draws[i]));
            }
        }
    }
    return lines;
}

} // namespace fh_test
