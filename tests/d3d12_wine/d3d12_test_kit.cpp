/*
 * Gives the D3D12 test programs their shared device, helpers for buffers and texels, and the
 * program's entry point. The interface and device live in one function-local static, made by
 * whichever accessor runs first and released by a GoogleTest environment once the tests are over.
 * A texture is checked in steps: record a copy into a readback buffer, submit and wait, then read
 * the texels and compare them with a function of position. The entry point leaves marker files
 * before and after the run when environment variables name their paths.
 */
#include "d3d12_test_kit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace Vesmer::D3D12Test {

namespace {

struct Shared {
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    bool tried = false;
};

Shared &shared() {
    static Shared state;
    return state;
}

// Destroys the device before the program's statics go, in the order the interface asks:
// device first, then interface.
class SharedDeviceEnvironment : public testing::Environment {
public:
    void TearDown() override {
        shared().device.reset();
        shared().renderInterface.reset();
    }
};

// `tried` is set before the attempt, so a failed creation is not repeated by each later test. It
// also stays set after teardown, so a late call gets null rather than a second device.
void makeShared() {
    Shared &state = shared();
    if (state.tried) {
        return;
    }
    state.tried = true;
    state.renderInterface = createD3D12Interface();
    if (state.renderInterface != nullptr) {
        state.device = state.renderInterface->createDevice();
    }
}

} // namespace

D3D12Interface *renderInterface() {
    makeShared();
    return static_cast<D3D12Interface *>(shared().renderInterface.get());
}

D3D12Device *device() {
    makeShared();
    return static_cast<D3D12Device *>(shared().device.get());
}

// If mapping fails, the test is marked as failed and the result is zeros of the buffer's full
// size. The range {0, 0} at unmap tells D3D12 that the CPU wrote nothing.
std::vector<uint8_t> readBuffer(RenderBuffer &buffer) {
    std::vector<uint8_t> bytes(buffer.getDesc().size);
    const void *data = buffer.map(0, nullptr);
    EXPECT_NE(data, nullptr);
    if (data != nullptr) {
        memcpy(bytes.data(), data, bytes.size());
        const RenderRange nothingWritten = {0, 0};
        buffer.unmap(0, &nothingWritten);
    }
    return bytes;
}

// `size` must fit in the buffer. ASSERT_NE leaves only this function, so the caller runs on after
// a failed map. The null range at unmap means that any byte may have been written.
void writeBuffer(RenderBuffer &buffer, const void *bytes, size_t size) {
    void *data = buffer.map(0, nullptr);
    ASSERT_NE(data, nullptr);
    memcpy(data, bytes, size);
    buffer.unmap(0, nullptr);
}

// D3D12 wants the rows of a texture copy 256 bytes aligned. A width of 64 gives 256 bytes exactly;
// 65 gives 260, rounded up to 512.
uint32_t readbackPitch(uint32_t width) {
    return (width * 4 + 255) / 256 * 256;
}

void recordReadback(RenderCommandList &list, RenderTexture &texture, RenderBuffer &readback) {
    const RenderTextureDesc &desc = texture.getDesc();
    const RenderTextureBarrier toCopy = {&texture, RenderTextureLayout::COPY_SOURCE};
    list.barriers(RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
    // The footprint takes its row width in texels, hence the division by 4. The texture stays in
    // COPY_SOURCE afterwards.
    list.copyTextureRegion(RenderTextureCopyLocation::PlacedFootprint(&readback, desc.format, desc.width,
                               desc.height, 1, readbackPitch(desc.width) / 4),
        RenderTextureCopyLocation::Subresource(&texture), 0, 0, 0, nullptr);
}

std::vector<Rgba> readTexels(RenderBuffer &readback, uint32_t width, uint32_t height) {
    const std::vector<uint8_t> bytes = readBuffer(readback);
    const size_t pitch = readbackPitch(width);
    std::vector<Rgba> texels;
    if (bytes.size() < pitch * height) {
        ADD_FAILURE() << "a readback of " << bytes.size() << " bytes cannot hold " << width << " x " << height;
        return texels;
    }
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint8_t *texel = bytes.data() + y * pitch + size_t{x} * 4;
            texels.push_back({texel[0], texel[1], texel[2], texel[3]});
        }
    }
    return texels;
}

testing::AssertionResult texelsMatch(const std::vector<Rgba> &texels, uint32_t width,
    const std::function<Rgba(uint32_t x, uint32_t y)> &want) {
    size_t wrong = 0;
    std::ostringstream first;
    for (size_t i = 0; i < texels.size(); i++) {
        const uint32_t x = uint32_t(i % width);
        const uint32_t y = uint32_t(i / width);
        const Rgba expected = want(x, y);
        // `wrong` grows on each mismatch, while only the first five are printed.
        if (!(texels[i] == expected) && wrong++ < 5) {
            first << "\n  (" << x << ", " << y << "): " << texels[i] << ", not " << expected;
        }
    }
    // No texels counts as a failure, so an empty result from readTexels cannot pass for a match.
    if (texels.empty() || wrong > 0) {
        return testing::AssertionFailure() << wrong << " of " << texels.size() << " texels differ" << first.str();
    }
    return testing::AssertionSuccess();
}

std::ostream &operator<<(std::ostream &out, const Rgba &color) {
    return out << "(" << int(color.r) << ", " << int(color.g) << ", " << int(color.b) << ", " << int(color.a) << ")";
}

Rgba rgba(RenderColor color) {
    // Rounds to the nearest byte for channels from 0 to 1: 0.5 gives 127.5 + 0.5 = 128.
    auto byte = [](float value) { return uint8_t(value * 255.0f + 0.5f); };
    return {byte(color.r), byte(color.g), byte(color.b), byte(color.a)};
}

} // namespace Vesmer::D3D12Test

int main(int argc, char **argv) {
    // The harness tells a Wine that failed to start the program from the program's own failure
    // by this mark (cmake/wine-run.sh.in), so it is made before anything else can fail.
    if (const char *path = getenv("FH_WINE_START_FILE")) {
        if (FILE *file = fopen(path, "w")) {
            fclose(file);
        }
    }
    testing::InitGoogleTest(&argc, argv);
    // GoogleTest owns and deletes the environment. Its TearDown runs inside RUN_ALL_TESTS, so the
    // device is gone before the result is written.
    testing::AddGlobalTestEnvironment(new Vesmer::D3D12Test::SharedDeviceEnvironment());
    const int result = RUN_ALL_TESTS();
    // Wine now and then kills a process while it ends, after every test has run; the harness
    // then takes the result from this file (cmake/wine-run.sh.in).
    if (const char *path = getenv("FH_WINE_RESULT_FILE")) {
        if (FILE *file = fopen(path, "w")) {
            fprintf(file, "%d\n", result);
            fclose(file);
        }
    }
    return result;
}
