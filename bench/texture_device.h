// The device, shader library and the two workers a texture cache runs on, on the CPU driver.
#pragma once

#include <memory>

#include "common/render_worker.h"
#include "cpu_driver.h"
#include "rhi/render_interface.h"
#include "shaders/shader_library.h"
#include "vulkan/vulkan_render_interface.h"

// Construction runs as a chain in which each step needs the one before it, and a failed step
// returns early with ready still false and the later pointers null. Callers therefore check ready
// before using the members.
struct TextureDevice {
    // Members are destroyed in reverse order of declaration, so the workers and library go before
    // the device they were given, and the device before its interface.
    std::unique_ptr<Vesmer::RenderInterface> interface;
    std::unique_ptr<Vesmer::RenderDevice> device;
    std::unique_ptr<Vesmer::ShaderLibrary> library;
    std::unique_ptr<Vesmer::RenderWorker> direct;
    std::unique_ptr<Vesmer::RenderWorker> copy;
    // Whether everything above was created.
    bool ready = false;

    TextureDevice() {
        using namespace Vesmer;
        useCpuDriver();
        interface = createVulkanInterface();
        device = interface ? interface->createDevice() : nullptr;
        if (device == nullptr) {
            return;
        }
        library = std::make_unique<ShaderLibrary>(false, false);
        if (!library->setupCommonShaders(interface.get(), device.get())) {
            return;
        }
        direct = std::make_unique<RenderWorker>(device.get(), "Texture Direct", RenderCommandListType::DIRECT);
        copy = std::make_unique<RenderWorker>(device.get(), "Texture Copy", RenderCommandListType::COPY);
        // make_unique never yields null, so only isValid can tell whether a worker is usable.
        ready = direct->isValid() && copy->isValid();
    }
};
