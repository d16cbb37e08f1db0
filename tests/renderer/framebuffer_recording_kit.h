// Fixture of the framebuffer tests on the recording render interface: one device, one
// "Framebuffer Graphics" worker on it and, on request, the shader library built on that device.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/render_worker.h"
#include "shaders/shader_library.h"
#include "support/recording_render_interface.h"

namespace Vesmer {

class FramebufferRecordingTest : public testing::Test {
protected:
    void SetUp() override {
        device = renderInterface.createDevice();
        ASSERT_NE(device, nullptr);
        worker = std::make_unique<RenderWorker>(device.get(), "Framebuffer Graphics", RenderCommandListType::DIRECT);
        ASSERT_TRUE(worker->isValid());
    }

    void TearDown() override {
        if (list()->isOpen()) {
            list()->end();
        }
        EXPECT_EQ(renderInterface.log().misuses(), std::vector<std::string>{});
    }

    // The library with every common pipeline and the single-sample ones.
    const ShaderLibrary *shaders() {
        if (library == nullptr) {
            library = std::make_unique<ShaderLibrary>(false, false);
            RenderMultisampling one;
            EXPECT_TRUE(library->setupCommonShaders(&renderInterface, device.get()));
            EXPECT_TRUE(library->setupMultisamplingShaders(&renderInterface, device.get(), one));
        }
        return library.get();
    }

    RecordingDevice *recordingDevice() { return static_cast<RecordingDevice *>(device.get()); }
    RecordingCommandList *list() { return static_cast<RecordingCommandList *>(worker->commandList.get()); }

    // The commands recorded since the list's last begin whose operation is `operation`.
    std::vector<std::string> commandsOf(const std::string &operation) {
        std::vector<std::string> found;
        for (const std::string &command : list()->commands()) {
            if (command.compare(0, operation.size() + 1, operation + "(") == 0) {
                found.push_back(command);
            }
        }
        return found;
    }

    template <typename T>
    static std::string label(const T *object) {
        return recordingLabel(object);
    }

    RecordingRenderInterface renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<RenderWorker> worker;
};

} // namespace Vesmer
