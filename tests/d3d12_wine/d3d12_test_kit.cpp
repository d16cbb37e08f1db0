#include "d3d12_test_kit.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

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

NativeCommands::NativeCommands(D3D12Device &device) : m_device(device) {
    HRESULT result =
        device.d3d->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(m_allocator.put()));
    if (SUCCEEDED(result)) {
        result = device.d3d->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, m_allocator.get(), nullptr,
            IID_PPV_ARGS(m_list.put()));
    }
    EXPECT_TRUE(SUCCEEDED(result)) << std::hex << result;
}

void NativeCommands::transition(ID3D12Resource *resource, D3D12_RESOURCE_STATES before,
    D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier = {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    m_list->ResourceBarrier(1, &barrier);
}

void NativeCommands::run(D3D12CommandQueue &queue) {
    ASSERT_TRUE(SUCCEEDED(m_list->Close()));
    ID3D12CommandList *lists[] = {m_list.get()};
    queue.d3d->ExecuteCommandLists(1, lists);
    std::unique_ptr<RenderCommandFence> fence = m_device.createCommandFence();
    ASSERT_NE(fence, nullptr);
    queue.executeCommandLists(nullptr, 0, nullptr, 0, nullptr, 0, fence.get());
    queue.waitForCommandFence(fence.get());
}

} // namespace Vesmer::D3D12Test

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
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
