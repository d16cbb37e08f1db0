/*
 * Owns the DXGI factory behind the renderer's D3D12 interface; both creators pass their new object
 * through renderKeepValid.
 */
#include "d3d12/d3d12_backend.h"

namespace Vesmer {

std::unique_ptr<RenderInterface> createD3D12Interface() {
    return renderKeepValid(std::make_unique<D3D12Interface>());
}

D3D12Interface::D3D12Interface() {
    const HRESULT result = CreateDXGIFactory2(0, IID_PPV_ARGS(dxgiFactory.put()));
    if (FAILED(result)) {
        d3d12ReportFailure("CreateDXGIFactory2", result);
        // Returning here leaves the shader format unassigned by this constructor.
        return;
    }
    capabilities.shaderFormat = RenderShaderFormat::DXIL;
}

std::unique_ptr<RenderDevice> D3D12Interface::createDevice() {
    return renderKeepValid(std::make_unique<D3D12Device>(this));
}

} // namespace Vesmer
