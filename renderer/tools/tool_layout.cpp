/*
 * Turns label and value sizes into item widths, and window limits into Dear ImGui's next-window
 * settings. The widths come from the current font and style, so these functions need a running
 * Dear ImGui frame.
 */
#include "tools/tool_layout.h"

#include <algorithm>
#include <cfloat>

namespace Vesmer::toolLayout {

float labelWidth(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x;
}

float buttonWidth(const char* label) {
    return labelWidth(label) + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// Fields have one inner gap fewer than there are components: three fields take three widths and
// two gaps.
float valueWidth(int components) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float one = ImGui::CalcTextSize("-000.000").x + 2.0f * style.FramePadding.x;
    return one * static_cast<float>(components) + style.ItemInnerSpacing.x * static_cast<float>(components - 1);
}

void sameLineIfFits(float nextWidth) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Reads the item just drawn, so nothing may be submitted between that item and this call.
    const float lineEnd = ImGui::GetItemRectMax().x;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (lineEnd + spacing + nextWidth <= right) {
        ImGui::SameLine();
    }
}

void sizeNextToolWindow(ImVec2 minimum, ImVec2 firstPosition, ImVec2 first) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 size(std::max(first.x, minimum.x), std::max(first.y, minimum.y));
    // The outer max wins: a window larger than the work area keeps its top-left corner visible and
    // runs over right and bottom.
    const ImVec2 position(
        std::max(viewport->WorkPos.x, std::min(firstPosition.x, viewport->WorkPos.x + viewport->WorkSize.x - size.x)),
        std::max(viewport->WorkPos.y, std::min(firstPosition.y, viewport->WorkPos.y + viewport->WorkSize.y - size.y)));
    ImGui::SetNextWindowPos(position, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(size, ImGuiCond_FirstUseEver);
    // Also for a size the settings file kept from a smaller layout, or a drag.
    ImGui::SetNextWindowSizeConstraints(minimum, ImVec2(FLT_MAX, FLT_MAX));
}

} // namespace Vesmer::toolLayout
