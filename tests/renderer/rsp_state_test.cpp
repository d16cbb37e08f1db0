// The RSP state: fixed-point matrices and the matrix stacks, matrix insertion,
// segments and extended addressing, lights, viewports and modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "display_list/rdp.h"
#include "display_list/rsp.h"
#include "support/display_list_kit.h"

namespace rsp_state_test {

using namespace fh_test;
using Vesmer::Matrix4;
using Vesmer::RSP;

// The F3DEX2 family's matrix parameter bits, as the RSP takes them.
constexpr uint32_t Push = 0x1;
// A call without this bit multiplies the new matrix into the current one instead of replacing it,
// and a call without the push bit leaves the stack depth alone.
constexpr uint32_t Load = 0x2;
constexpr uint32_t Projection = 0x4;

// Segment 0 has base 0 in a new harness, so this address resolves to itself and can be compared
// directly with the recorded physical address.
constexpr uint32_t MatrixAt = 0x8000;

// The test framework constructs a new fixture for each test, so stack depths, dirty flags and
// segment bases set by one test never reach the next.
class RSPTest : public ::testing::Test {
protected:
    void SetUp() override { harness = RendererHarness::withF3DEX2(memory); }

    RSP& rsp() { return harness->rsp(); }

    // The matrix passes through console memory in fixed point, so elements come back rounded to
    // multiples of 1/65536. Each call overwrites the same address, which means that the RSP has to
    // have decoded the previous matrix by then.
    void loadMatrix(const Matrix4& m, uint32_t params) {
        writeMatrix(memory, MatrixAt, m.m);
        rsp().matrix(MatrixAt, params);
    }

    // Declared before the harness that is built over it: members are destroyed in reverse order,
    // so the memory outlives the harness.
    TestRdram memory{1u << 20};
    std::unique_ptr<RendererHarness> harness;
};

// Used where fixed-point rounding or a split makes exact equality too strict. A NaN element fails
// as well, because its difference is never within the tolerance.
void expectNear(const Matrix4& actual, const Matrix4& expected, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "element " << r << "," << c;
        }
    }
}

// Vectors are rows multiplied from the left, so the offsets belong in row 3 and not in column 3.
Matrix4 translation(float x, float y, float z) {
    Matrix4 m = Matrix4::identity();
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    return m;
}

// A perspective projection as the console's libraries build one.
Matrix4 perspective(float xScale, float yScale, float zScale, float zOffset) {
    // The elements not set here stay at zero from the default constructor. That includes m33, and
    // a zero m33 is what marks the matrix as a pure projection when it is loaded.
    Matrix4 m;
    m[0][0] = xScale;
    m[1][1] = yScale;
    m[2][2] = zScale;
    m[2][3] = -1.0f;
    m[3][2] = zOffset;
    return m;
}

TEST_F(RSPTest, FixedPointElementsJoinTheirHalvesWithSign) {
    struct Row {
        int16_t integer;
        uint16_t fraction;
        float expected;
    };
    // The fraction is added to the signed integer and never subtracted, so -2 with 0x8000 gives -2
    // + 0.5 = -1.5, and -1 with 0xFFFF gives -1/65536. The largest value needs more bits than a
    // float holds, so both sides round to 32768.
    const Row rows[] = {
        {0, 0x8000, 0.5f},        {1, 0x4000, 1.25f},          {-1, 0x0000, -1.0f},
        {-2, 0x8000, -1.5f},      {-1, 0xFFFF, -1.0f / 65536}, {0x7FFF, 0xFFFF, 32767.0f + 65535.0f / 65536},
        {-32768, 0x0000, -32768}, {0, 0x0001, 1.0f / 65536},
    };
    // Zeroed because the table fills just the first eight elements, rows 0 and 1 of the matrix.
    int16_t integers[16] = {};
    uint16_t fractions[16] = {};
    for (size_t i = 0; i < std::size(rows); ++i) {
        integers[i] = rows[i].integer;
        fractions[i] = rows[i].fraction;
    }
    writeFixedMatrix(memory, MatrixAt, integers, fractions);
    // Loaded as the modelview top, element i lands at row i / 4, column i % 4.
    rsp().matrix(MatrixAt, Load);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rsp().modelViewTop()[i / 4][i % 4], rows[i].expected);
    }
    // A load without a push replaces entry 0 and records where the matrix came from; it also marks
    // the combined matrix as out of date.
    EXPECT_EQ(rsp().modelViewPhysicalAddresses[0], MatrixAt);
    EXPECT_EQ(rsp().combinedMatrixDirty, 1);
}

TEST_F(RSPTest, AProjectionLoadIsSplitIntoViewAndProjection) {
    // L = V x P with V a rotation about y plus a translation and P a perspective.
    const float angle = 0.6f;
    Matrix4 view = Matrix4::identity();
    view[0][0] = std::cos(angle);
    view[0][2] = -std::sin(angle);
    view[2][0] = std::sin(angle);
    view[2][2] = std::cos(angle);
    view[3][0] = 3.0f;
    view[3][1] = -2.0f;
    view[3][2] = -0.5f;  // m33 of L becomes 0.5
    // The m33 of the product is row 3 of the view times column 3 of the projection: -0.5 x -1 =
    // 0.5.
    const Matrix4 projection = perspective(1.5f, 2.0f, -1.25f, -4.0f);
    const Matrix4 merged = Vesmer::multiplyMatrix(view, projection);
    // Stops the test early if the input no longer has a nonzero m33, since the checks below would
    // then exercise the pure projection case instead of the split.
    ASSERT_NEAR(merged[3][3], 0.5f, 1e-6f);
    loadMatrix(merged, Load | Projection);
    // The two estimates get a wider tolerance than the merged matrix because they are computed
    // from elements already rounded to fixed point.
    expectNear(rsp().viewEstimate[0], view, 2e-3f);
    expectNear(rsp().projectionEstimate[0], projection, 2e-3f);
    expectNear(rsp().mergedProjection[0], merged, 1e-4f);
    EXPECT_EQ(rsp().projectionChanged, 1);
    // A projection load leaves the modelview stack untouched.
    EXPECT_EQ(rsp().modelViewStackDepth, 1);

    // m33 = 0: a pure projection, nothing split off.
    loadMatrix(projection, Load | Projection);
    EXPECT_EQ(rsp().viewEstimate[0], Matrix4::identity());
    expectNear(rsp().projectionEstimate[0], projection, 1e-4f);

    // A split that divides 0 by 0 falls back to identity and the matrix itself.
    Matrix4 degenerate = Matrix4::identity();
    // A nonzero m33 sends the matrix to the split, but the rest of column 3 is zero, so there is
    // no perspective to recover a view from.
    degenerate[3][3] = 0.5f;
    degenerate[0][2] = 0.0f;
    loadMatrix(degenerate, Load | Projection);
    EXPECT_EQ(rsp().viewEstimate[0], Matrix4::identity());
    expectNear(rsp().projectionEstimate[0], degenerate, 1e-4f);
}

TEST_F(RSPTest, AProjectionMultiplyGoesToTheViewOrTheProjectionPart) {
    const Matrix4 projection = perspective(2.0f, 2.0f, -1.0f, -2.0f);
    // Starts from a pure projection, so the view part is the identity and whatever it holds
    // afterwards comes from the multiply.
    loadMatrix(projection, Load | Projection);
    // A translation is a view change.
    loadMatrix(translation(1.0f, 2.0f, 3.0f), Projection);
    expectNear(rsp().viewEstimate[0], translation(1.0f, 2.0f, 3.0f), 1e-5f);
    // The new matrix goes on the left of the current one, translation x projection, as for a
    // modelview multiply.
    expectNear(rsp().mergedProjection[0], Vesmer::multiplyMatrix(translation(1.0f, 2.0f, 3.0f), projection), 1e-4f);
    // The identity goes to the projection part and changes nothing.
    const Matrix4 before = rsp().mergedProjection[0];
    loadMatrix(Matrix4::identity(), Projection);
    // Exact equality is possible because multiplying by the identity rounds nothing.
    EXPECT_EQ(rsp().mergedProjection[0], before);
    expectNear(rsp().projectionEstimate[0], projection, 1e-4f);
}

TEST_F(RSPTest, TheModelviewStackHolds32AndPopsDownToOne) {
    // The stack starts with one entry, so 31 pushes fill it to 32, and the load of step i lands at
    // index i.
    for (int i = 1; i <= 31; ++i) {
        loadMatrix(translation(float(i), 0, 0), Load | Push);
    }
    EXPECT_EQ(rsp().modelViewStackDepth, 32);
    // A push at 32 is skipped; the load still replaces the top.
    loadMatrix(translation(99.0f, 0, 0), Load | Push);
    EXPECT_EQ(rsp().modelViewStackDepth, 32);
    EXPECT_EQ(rsp().modelViewTop()[3][0], 99.0f);
    // Index 30 still holds the matrix of step 30: the skipped push neither shifted nor overwrote
    // the entries below the top.
    EXPECT_EQ(rsp().modelViewStack[30][3][0], 30.0f);
    // A multiply applies on the left of the top.
    loadMatrix(translation(1.0f, 0, 0), 0);
    EXPECT_EQ(rsp().modelViewTop()[3][0], 100.0f);

    // Cleared by hand so that the next checks can tell a pop of nothing, which leaves the flag at
    // 0, from a real pop, which sets it.
    rsp().combinedMatrixDirty = 0;
    rsp().popMatrices(0);
    EXPECT_EQ(rsp().modelViewStackDepth, 32);
    EXPECT_EQ(rsp().combinedMatrixDirty, 0);
    rsp().popMatrices(40);
    EXPECT_EQ(rsp().modelViewStackDepth, 1);
    EXPECT_EQ(rsp().combinedMatrixDirty, 1);

    // The projection stack holds 16, its pops stop at one.
    for (int i = 0; i < 20; ++i) rsp().pushProjection();
    EXPECT_EQ(rsp().projectionStackDepth, 16);
    for (int i = 0; i < 20; ++i) rsp().popProjection();
    EXPECT_EQ(rsp().projectionStackDepth, 1);
}

TEST_F(RSPTest, InsertMatrixWritesHalvesOfOneRow) {
    struct Row {
        const char* name;
        // 0xFFC0 is -64, the merged projection, and 0xFF80 is -128, the modelview. Within each 64
        // bytes the integer halves come first and the fractions start at byte 32. So 0xFF80 + 32 +
        // 28 is fraction 28 / 2 = 14, at row 3, column 2.
        uint32_t offset;  // signed 16-bit, relative to the combined matrix
        uint32_t value;
        int target;  // 0 modelview, 1 merged projection, 2 combined, -1 none
        int row, column;
        // Writing one half keeps the other: integer 0xFFFF over the fraction 0x8000 gives -1 + 0.5
        // = -0.5, and fraction 0x4000 over the integer 0 gives 0.25.
        float first, second;
    };
    // Every target starts as 0.5 everywhere (fraction 0x8000, integer 0).
    const Row rows[] = {
        {"combined integers", 0, 0x00010002, 2, 0, 0, 1.5f, 2.5f},
        {"combined negative integers", 8, 0xFFFFFFFE, 2, 1, 0, -0.5f, -1.5f},
        {"combined fractions", 32 + 12, 0x40000000, 2, 1, 2, 0.25f, 0.0f},
        {"projection integers", 0xFFC0 + 16, 0x00030004, 1, 2, 0, 3.5f, 4.5f},
        {"modelview fractions", 0xFF80 + 32 + 28, 0xC0001000, 0, 3, 2, 0.75f, 0.0625f},
        {"past the combined matrix", 64, 0x00010001, -1, 0, 0, 0, 0},
        {"off the word grid", 2, 0x00010001, -1, 0, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Matrix4 half;
        for (auto& r : half.m) for (float& v : r) v = 0.5f;
        // Targets and flags are set again for each row, because the rows share one RSP and an
        // earlier insertion would otherwise show up in later comparisons.
        rsp().modelViewStack[0] = half;
        rsp().mergedProjection[0] = half;
        rsp().combinedMatrix = half;
        rsp().combinedMatrixForced = 0;
        rsp().projectionChanged = 0;
        rsp().insertMatrix(row.offset, row.value);
        const Matrix4* targets[] = {&rsp().modelViewStack[0], &rsp().mergedProjection[0], &rsp().combinedMatrix};
        for (int t = 0; t < 3; ++t) {
            Matrix4 expected = half;
            // With target -1 no index matches, so all three matrices must come out unchanged.
            if (t == row.target) {
                expected[row.row][row.column] = row.first;
                expected[row.row][row.column + 1] = row.second;
            }
            EXPECT_EQ(*targets[t], expected) << "target " << t;
        }
        // Writing into the combined matrix forces it, so that it is used as written. Writing into
        // the projection only marks that as changed, and a modelview insertion sets neither flag.
        EXPECT_EQ(rsp().combinedMatrixForced, row.target == 2 ? 1 : 0);
        EXPECT_EQ(rsp().projectionChanged, row.target == 1 ? 1 : 0);
    }
}

TEST_F(RSPTest, SegmentsAndExtendedAddressing) {
    rsp().setSegment(6, 0x00200000);
    // A nonzero base for segment 0 makes the two modes differ for 0x80123456. Without extended
    // addressing it becomes 0x123456 + 0x10 = 0x123466, and with it the address passes through
    // unresolved.
    rsp().setSegment(0, 0x00000010);
    struct Row {
        bool extended;
        uint32_t address;
        // The masked form drops the low three bits of a segmented address, 0x00201007 to
        // 0x00201000. For an extended address it removes the top bits and keeps the low ones.
        uint32_t resolved, masked8;
    };
    const Row rows[] = {
        {false, 0x06001000, 0x00201000, 0x00201000},
        {false, 0x06001007, 0x00201007, 0x00201000},
        {false, 0x80123456, 0x00123466, 0x00123460},
        {true, 0x80123456, 0x80123456, 0x00123456},
        {true, 0x06001000, 0x00201000, 0x00201000},
        {false, 0x16001000, 0x00201000, 0x00201000},  // the segment number is bits 24-27
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.address << " extended " << row.extended);
        harness->state.extendedAddressing = row.extended;
        EXPECT_EQ(rsp().resolveSegmentAddress(row.address), row.resolved);
        EXPECT_EQ(rsp().resolveAddress8(row.address), row.masked8);
    }
}

TEST_F(RSPTest, LightsStayInsideTheirEightSlots) {
    writeLight(memory, 0x9000, 0x80402000, 10, 20, 30);
    rsp().setLight(7, 0x9000);
    EXPECT_EQ(Vesmer::lightByte(rsp().light(7), 0), 0x80);
    // Direction bytes are signed and start at byte 8, so byte 10 is z.
    EXPECT_EQ(static_cast<int8_t>(Vesmer::lightByte(rsp().light(7), 10)), 30);
    // Slots 8 and up are ignored, for lights and for colours.
    uint8_t copy[8][16];
    // A copy of all eight slots, 128 bytes, shows that an ignored index changes none of them, not
    // just that it misses the last one.
    std::memcpy(copy, rsp().lights, sizeof(copy));
    rsp().setLight(8, 0x9000);
    rsp().setLightColor(9, 0xFFFFFFFF);
    EXPECT_EQ(std::memcmp(copy, rsp().lights, sizeof(copy)), 0);
    rsp().setLightColor(2, 0x11223344);
    EXPECT_EQ(Vesmer::lightByte(rsp().light(2), 0), 0x11);
    // Byte 7 ends the second copy of the colour, so this shows that a single call fills both bytes
    // 0-3 and bytes 4-7.
    EXPECT_EQ(Vesmer::lightByte(rsp().light(2), 7), 0x44);

    struct Row {
        uint32_t count, stored;
    };
    // High bits are dropped before the cap is applied: 0x102 gives 2, while 0x1FF is still too
    // large and becomes 7.
    for (const Row row : {Row{0, 0}, Row{2, 2}, Row{7, 7}, Row{8, 7}, Row{0x1FF, 7}, Row{0x102, 2}}) {
        rsp().setLightCount(row.count);
        EXPECT_EQ(rsp().lightCount, row.stored) << row.count;
    }
}

TEST_F(RSPTest, ViewportsLookAtAndFog) {
    // x and y are in quarter pixels, so 640 / 4 = 160 and 480 / 4 = 120, while z is divided by
    // 1024.
    writeViewport(memory, 0x9100, 640, 480, 511, 640, 480, 511);
    rsp().setViewport(0x9100);
    EXPECT_EQ(rsp().viewport().scale, (Vesmer::Float3{160.0f, 120.0f, 511.0f / 1024}));
    EXPECT_EQ(rsp().viewport().translate, (Vesmer::Float3{160.0f, 120.0f, 511.0f / 1024}));
    EXPECT_EQ(rsp().viewportChanged, 1);

    // An origin of 1024 moves x by the colour image's width (320 pixels).
    harness->rdp().setColorImage(0, 2, 320, 0x100000);
    // The offsets 8 and -4 are in quarter pixels too, giving x = (640 + 4 x 320 + 8) / 4 = 482 and
    // y = (480 - 4) / 4 = 119. They show up once the viewport is loaded again.
    rsp().setViewportOrigin(1024, 8, -4);
    rsp().setViewport(0x9100);
    EXPECT_EQ(rsp().viewport().translate, (Vesmer::Float3{(640 + 1280 + 8) / 4.0f, (480 - 4) / 4.0f, 511.0f / 1024}));
    EXPECT_EQ(rsp().lastViewportOrigin, 1024);

    // A zero direction has no length to divide by; it must stay zero and not turn into NaN.
    memory.at(0x9200).bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    rsp().setLookAt(1, 0x9200);
    EXPECT_EQ(rsp().lookAtY, (Vesmer::Float3{0, 0, 0}));
    // The direction (3, 0, -4) has length 5, so it normalises to (0.6, 0, -0.8). Index 0 sets the
    // x vector and index 1 the y vector.
    memory.at(0x9210).bytes({0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0xFC, 0});
    rsp().setLookAt(0, 0x9210);
    EXPECT_EQ(rsp().lookAtX, (Vesmer::Float3{0.6f, 0.0f, -0.8f}));

    // Both halves are signed 16-bit values: 0xFF00 is -256.
    rsp().setFog(0xFF00, 0x0100);
    EXPECT_EQ(rsp().fogMultiplier, -256.0f);
    EXPECT_EQ(rsp().fogOffset, 256.0f);
}

TEST_F(RSPTest, ModesAndTheirStacks) {
    EXPECT_EQ(rsp().geometryMode(), 0x00800000u);
    EXPECT_EQ(rsp().otherModeHigh(), 0x00080CFFu);
    // Emptied first, so that the change found below comes from the calls in between.
    harness->state.drawAttributeChanges.clear();
    rsp().setGeometryMode(0x5);
    // Setting 0x5 gives 0x00800005, and clearing 0x00800001 leaves 0x4.
    rsp().clearGeometryMode(0x00800001);
    EXPECT_EQ(rsp().geometryMode(), 0x4u);
    // The first argument is a mask of bits to keep and the second the bits to set: 0x4 &
    // 0xFFFFFF00 is 0, then 0x30 is added.
    rsp().modifyGeometryMode(0xFFFFFF00, 0x30);
    EXPECT_EQ(rsp().geometryMode(), 0x30u);
    EXPECT_TRUE(harness->state.drawAttributeChanges.isSet(Vesmer::DrawAttribute::GeometryMode));

    // Other mode: a field of the low or high word, passed on to the RDP.
    rsp().setOtherMode(0x00FFFFFF, 0);
    rsp().setOtherModeL(2, 4, 0x30);
    EXPECT_EQ(harness->rdp().otherModeLow, 0x30u);
    // Two bits from bit 20 form the mask 0x300000. Clearing them in 0x00FFFFFF gives 0x00CFFFFF,
    // and adding 0x00100000 gives 0x00DFFFFF.
    rsp().setOtherModeH(2, 20, 0x00100000);
    EXPECT_EQ(harness->rdp().otherModeHigh, 0x00DFFFFFu);
    // Lengths and shifts past the word change nothing outside it.
    rsp().setOtherModeL(40, 0, 0x1);
    EXPECT_EQ(rsp().otherModeLow(), 0x1u);
    // A shift of 40 puts the whole field outside the word, whereas the length of 40 above covered
    // all of it and replaced 0x30 with 0x1.
    rsp().setOtherModeL(4, 40, 0x0);
    EXPECT_EQ(rsp().otherModeLow(), 0x1u);

    rsp().pushOtherMode();
    rsp().setOtherMode(0x000001, 0x2);
    rsp().popOtherMode();
    // Read from the RDP and not from the RSP: a pop has to pass the restored mode on as well.
    EXPECT_EQ(harness->rdp().otherModeLow, 0x1u);
    for (int i = 0; i < 20; ++i) rsp().pushGeometryMode();
    EXPECT_EQ(rsp().geometryModeStackDepth, 16);

    // An unchanged no-near-clipping flag does not close the pending draw.
    harness->state.pendingDrawCall.triangleCount = 3;
    harness->rsp().setNoN(rsp().noN != 0);
    EXPECT_EQ(harness->state.pendingDrawCall.triangleCount, 3u);
}

TEST_F(RSPTest, ResetKeepsTheMicrocodeSettings) {
    rsp().setSegment(3, 0x1234);
    loadMatrix(translation(1, 2, 3), Load | Push);
    rsp().setLightCount(3);
    rsp().reset();
    EXPECT_EQ(rsp().segments[3], 0u);
    EXPECT_EQ(rsp().modelViewStackDepth, 1);
    // After a reset the top is a default matrix, all zeros, and not the identity.
    EXPECT_EQ(rsp().modelViewTop(), Matrix4());
    EXPECT_EQ(rsp().lightCount, 0u);
    EXPECT_EQ(rsp().fogChanged, 1);
    EXPECT_EQ(rsp().projectionGroupIndex, -1);
    // These masks belong to the microcode the harness selected, so a reset of the drawing state
    // must leave them in place.
    EXPECT_EQ(rsp().pushMask, 0x1u);
    EXPECT_EQ(rsp().cullBothMask, 0x600u);
}

} // namespace
