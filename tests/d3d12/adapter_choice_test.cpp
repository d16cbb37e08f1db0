/*
 * Checks how a graphics adapter is picked and which features it is then credited with, using
 * hand-filled probes instead of real devices. A probe holds the answers to one adapter's queries.
 * One function picks from a whole list, a chooser object takes probes one at a time, and the
 * feature function reads the winner's answers. The tests start from a usable probe and change
 * single answers, so that a failure points at one rule.
 */
#include "d3d12/portable/d3d12_adapter_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Vesmer {
namespace {

// The two codes are treated differently for the shader model query: InvalidArg leaves an adapter
// eligible, while Unsupported rules it out.
constexpr uint32_t InvalidArg = 0x80070057;
constexpr uint32_t Unsupported = 0x80004001;
constexpr uint64_t MiB = 1024 * 1024;

// A probe that passes the usability rules as it stands, with its memory given in MiB and stored in
// bytes.
D3D12AdapterProbe hardware(uint64_t memoryMiB) {
    D3D12AdapterProbe probe;
    probe.dedicatedVideoMemory = memoryMiB * MiB;
    probe.deviceCreated = true;
    probe.highestShaderModel = 0x65;
    return probe;
}

// Works on a copy, so the caller's probe stays as it was. The lambdas passed in capture nothing,
// which lets them convert to a plain function pointer.
D3D12AdapterProbe with(D3D12AdapterProbe probe, void (*change)(D3D12AdapterProbe &)) {
    change(probe);
    return probe;
}

TEST(D3D12AdapterChoice, TheUsableAdapterWithMostMemoryWins) {
    // The unusable probes have 8192 MiB, more than any usable one, so a missed exclusion shows up
    // as a wrong index.
    const auto software = with(hardware(8192), [](D3D12AdapterProbe &p) { p.flags = 0x2; });
    const auto remote = with(hardware(8192), [](D3D12AdapterProbe &p) { p.flags = 0x1; });
    const auto noDevice = with(hardware(8192), [](D3D12AdapterProbe &p) { p.deviceCreated = false; });
    const auto modelRefused = with(hardware(8192), [](D3D12AdapterProbe &p) { p.shaderModelResult = Unsupported; });
    const auto modelUnknown = with(hardware(512), [](D3D12AdapterProbe &p) { p.shaderModelResult = InvalidArg; });
    struct Row {
        const char *name;
        std::vector<D3D12AdapterProbe> probes;
        // The position in probes, or nullopt when none is usable.
        std::optional<size_t> chosen;
    };
    const Row rows[] = {
        {"no adapter", {}, std::nullopt},
        {"only the software adapter", {software}, std::nullopt},
        {"remote, software, no device, refused model", {remote, software, noDevice, modelRefused}, std::nullopt},
        {"more memory wins", {hardware(256), hardware(1024), hardware(512)}, 1},
        {"equal memory keeps the first", {hardware(1024), hardware(1024)}, 0},
        {"unusable adapters never win on memory", {hardware(256), software, noDevice, modelRefused}, 0},
        {"a driver that does not know the model still counts", {hardware(256), modelUnknown}, 1},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(d3d12ChooseAdapter(row.probes), row.chosen);
    }
    EXPECT_FALSE(d3d12AdapterFlagsUsable(0x3));
    EXPECT_TRUE(d3d12AdapterFlagsUsable(0x4)); // bits beyond remote and software say nothing of use
}

// The chooser returns true just when its choice changes. A second 256 MiB probe does not replace
// the first, since more memory is needed and a tie is not enough; 257 does, and a software adapter
// with 4096 does not.
TEST(D3D12AdapterChoice, ChooserReportsEachNewChoice) {
    D3D12AdapterChooser chooser;
    EXPECT_FALSE(chooser.hasChoice());
    EXPECT_TRUE(chooser.consider(hardware(256)));
    EXPECT_FALSE(chooser.consider(hardware(256)));
    EXPECT_TRUE(chooser.consider(hardware(257)));
    EXPECT_FALSE(chooser.consider(with(hardware(4096), [](D3D12AdapterProbe &p) { p.flags = 0x2; })));
    EXPECT_EQ(chooser.getChoice().dedicatedVideoMemory, 257 * MiB);
}

TEST(D3D12AdapterChoice, FeaturesOfTheChosenProbe) {
    struct Row {
        const char *name;
        D3D12AdapterProbe probe;
        D3D12AdapterFeatures want;
    };
    // A refused query is paired with a plausible value on purpose, to show that the result code is
    // looked at before the value.
    auto probe = [](uint32_t modelResult, uint32_t model, uint32_t options5Result, uint32_t tier, bool device5,
                     bool device7) {
        D3D12AdapterProbe p = hardware(1024);
        p.shaderModelResult = modelResult;
        p.highestShaderModel = model;
        p.options5Result = options5Result;
        p.raytracingTier = tier;
        p.device5 = device5;
        p.device7 = device7;
        return p;
    };
    // Tiers are written times ten, so 11 is 1.1. Ray tracing needs tier 10 and device5, state
    // updates need tier 11 and device7, and either can hold without the other. With an unknown
    // model the 0x51 is ignored and 0x60 is reported.
    const Row rows[] = {
        {"reported model", probe(0, 0x51, 0, 0, false, false), {0x51, false, false, false, 0}},
        {"unknown model keeps the ask", probe(InvalidArg, 0x51, 0, 0, false, false), {0x60, false, false, false, 0}},
        {"tier 1.0", probe(0, 0x65, 0, 10, true, true), {0x65, true, false, false, 0}},
        {"tier 1.1", probe(0, 0x65, 0, 11, true, true), {0x65, true, true, false, 0}},
        {"tier 1.1 without the extending interface", probe(0, 0x65, 0, 11, true, false),
            {0x65, true, false, false, 0}},
        {"tier 1.1 without the building interface", probe(0, 0x65, 0, 11, false, true),
            {0x65, false, true, false, 0}},
        {"options query refused", probe(0, 0x65, Unsupported, 11, true, true), {0x65, false, false, false, 0}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const D3D12AdapterFeatures features = d3d12AdapterFeatures(row.probe);
        // The loop compares these three fields; sample locations are checked below and the driver
        // version in the next test.
        EXPECT_EQ(features.shaderModel, row.want.shaderModel);
        EXPECT_EQ(features.raytracing, row.want.raytracing);
        EXPECT_EQ(features.raytracingStateUpdate, row.want.raytracingStateUpdate);
    }

    D3D12AdapterProbe positions = hardware(1024);
    positions.programmableSamplePositionsTier = 1;
    EXPECT_TRUE(d3d12AdapterFeatures(positions).sampleLocations);
    // The tier is still 1 here, so the refused query alone has to turn the feature off.
    positions.options2Result = Unsupported;
    EXPECT_FALSE(d3d12AdapterFeatures(positions).sampleLocations);
    positions.options2Result = 0;
    positions.programmableSamplePositionsTier = 0;
    EXPECT_FALSE(d3d12AdapterFeatures(positions).sampleLocations);
}

TEST(D3D12AdapterChoice, DriverVersionIsTheChosenAdaptersOwn) {
    auto first = hardware(256);
    first.driverVersion = 0x0001000200030004;
    auto second = hardware(512);
    second.driverVersionResult = Unsupported;
    second.driverVersion = 0xDEAD; // left over in the query's record; not an answer

    D3D12AdapterChooser chooser;
    ASSERT_TRUE(chooser.consider(first));
    EXPECT_EQ(d3d12AdapterFeatures(chooser.getChoice()).driverVersion, 0x0001000200030004u);
    // The second probe wins on memory although its version query failed. The version then reads 0,
    // neither the first adapter's nor the leftover value.
    ASSERT_TRUE(chooser.consider(second));
    EXPECT_EQ(d3d12AdapterFeatures(chooser.getChoice()).driverVersion, 0u);
}

} // namespace
} // namespace Vesmer
