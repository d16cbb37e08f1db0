/*
 * Draws the controls for one texture, named by its hash: copying the hash, choosing a replacement
 * image, and editing the shift and operation of an existing replacement. The panel takes a locked
 * snapshot of the cache's replacement data, decides from that copy what to offer, and passes
 * changes back through the cache's own methods. A refused replacement opens a popup that draw
 * shows on the following frames until it is closed.
 */
#include "tools/texture_replacement_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "common/native_dialogs.h"
#include "textures/texture_cache.h"

namespace Vesmer {

namespace {

// These strings are ImGui popup ids as well as titles: OpenPopup and drawPopup must be given the
// same one, or the popup never shows.
constexpr const char* ReplaceErrorPopup = "Replace error";
constexpr const char* ReplaceOutdatedPopup = "Replace outdated";
constexpr const char* ReplaceDirectoryOnlyPopup = "Replace directory only";
// Databases older than this hash textures in a way manual entries cannot be written for.
constexpr uint32_t FirstManualHashVersion = 5;

// What the panel reads of the cache, copied under its lock.
struct PackState {
    bool singleDirectory = false;
    uint32_t hashVersion = 0;
    std::filesystem::path folder;
    bool hasEntry = false;
    ResolvedReplacement entry;
};

// Everything is copied out, so the mutex is free again before the panel draws or waits in a file
// dialog. No reference into the map may leave this function.
PackState packState(TextureCache& cache, uint64_t hash) {
    PackState state;
    std::lock_guard lock(cache.textureMapMutex);
    const ReplacementMap& map = cache.textureMap.replacementMap;
    state.singleDirectory = map.singleDirectoryPack;
    state.hashVersion = map.database.configuration.hashVersion;
    if (!map.packSources.empty()) {
        // The folder of the first pack only; replace uses it once it knows that the pack is a
        // single directory.
        state.folder = map.packSources.front().path;
    }
    // A later pack wins over an earlier one, as it does when textures are replaced.
    for (size_t i = map.resolvedMaps.size(); i > 0; --i) {
        const auto found = map.resolvedMaps[i - 1].find(hash);
        if (found != map.resolvedMaps[i - 1].end()) {
            state.hasEntry = true;
            state.entry = found->second;
            break;
        }
    }
    return state;
}

void drawPopup(const char* id, const char* text, const char* closeLabel) {
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        ImGui::Text("%s", text);
        if (ImGui::Button(closeLabel)) {
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

} // namespace

std::string TextureReplacementPanel::hashText(uint64_t hash) {
    // Sixteen hex digits and the terminator. Leading zeros are kept, so 0x1a reads
    // "000000000000001a".
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

std::filesystem::path TextureReplacementPanel::relativePath(const std::filesystem::path& folder,
                                                            const std::filesystem::path& file) {
    std::error_code error;
    // Both paths are resolved first, as the relative form is then worked out from text alone and
    // links or ".." parts would mislead it. From /packs/a, the file /packs/a/ui/x.png gives
    // "ui/x.png" and /packs/b/x.png gives "../b/x.png". An empty result means there is no relative
    // form.
    const std::filesystem::path resolvedFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) {
        return {};
    }
    const std::filesystem::path resolvedFile = std::filesystem::weakly_canonical(file, error);
    if (error) {
        return {};
    }
    return resolvedFile.lexically_relative(resolvedFolder);
}

void TextureReplacementPanel::replace(uint64_t hash, uint32_t defaultShift) {
    const PackState state = packState(*m_textureCache, hash);
    // Both conditions are tested before the file dialog, so nobody picks an image that must then
    // be refused. A pack failing both shows only the directory message.
    if (!state.singleDirectory) {
        ImGui::OpenPopup(ReplaceDirectoryOnlyPopup);
        return;
    }
    if (state.hashVersion < FirstManualHashVersion) {
        ImGui::OpenPopup(ReplaceOutdatedPopup);
        return;
    }
    const std::filesystem::path file = NativeDialogs::openFile({{"Image Files", "dds,png"}});
    // No file chosen ends the action quietly, without a popup.
    if (file.empty()) {
        return;
    }
    const std::filesystem::path relative = relativePath(state.folder, file);
    // The pack reads no file outside its folder, so a path that climbs out of it could never
    // load: it is refused here with the same explanation as one that has no relative form.
    const bool outside = !relative.empty() && *relative.begin() == "..";
    if (relative.empty() || outside) {
        ImGui::OpenPopup(ReplaceErrorPopup);
        return;
    }
    // An unreadable or undecodable image changes nothing; the cache says so on its own.
    m_textureCache->addManualReplacement(hash, relative.generic_string(), defaultShift);
}

void TextureReplacementPanel::draw(uint64_t hash, uint32_t defaultShift) {
    const std::string text = hashText(hash);
    ImGui::Text("Hash: 0x%s", text.c_str());
    ImGui::SameLine();
    if (ImGui::Button("Replace")) {
        if (m_textureCache != nullptr) {
            replace(hash, defaultShift);
        } else {
            ImGui::OpenPopup(ReplaceDirectoryOnlyPopup);
        }
    }
    ImGui::SameLine();
    if (ImGui::Button("Copy hash")) {
        ImGui::SetClipboardText(text.c_str());
    }
    // Drawn on each call, not just on the click, because a modal lives only while it is submitted
    // every frame. The calls stay at the same ImGui id level as the OpenPopup calls above.
    drawPopup(ReplaceErrorPopup, "The texture must be relative to the current texture pack's directory.",
              "Close##replaceError");
    drawPopup(ReplaceOutdatedPopup,
              "The texture database must be upgraded before being able to do manual replacements (use the texture "
              "hasher tool).",
              "Close##replaceOutdated");
    drawPopup(ReplaceDirectoryOnlyPopup,
              "Textures can only be replaced when loading a texture pack as a single directory.",
              "Close##replaceDirectoryOnly");

    if (m_textureCache == nullptr) {
        return;
    }
    // A fresh snapshot, taken after the button had its chance to change the cache.
    const PackState state = packState(*m_textureCache, hash);
    if (!state.hasEntry) {
        return;
    }
    // Nothing may return between this and EndDisabled, since ImGui needs the two in pairs.
    ImGui::BeginDisabled(!state.singleDirectory);
    ImGui::Text("Replacement: %s", state.entry.path.str().c_str());
    static const char* const shifts[] = {"None", "Half", "Auto"};
    // A value past the labels shows as the last one, so 7 reads "Auto"; the clamp affects the
    // display, and the cache is written only when the user picks. The chosen index is itself the
    // value stored, so the order of the labels matters, here and for the operations below.
    int shift = static_cast<int>(std::min<uint32_t>(state.entry.declaredShift, 2));
    if (ImGui::Combo("Shift", &shift, shifts, 3)) {
        m_textureCache->setReplacementShift(hash, static_cast<uint32_t>(shift));
    }
    static const char* const operations[] = {"Preload", "Stream", "Stall", "Auto"};
    int operation = static_cast<int>(std::min<uint32_t>(state.entry.declaredOperation, 3));
    if (ImGui::Combo("Operation", &operation, operations, 4)) {
        m_textureCache->setReplacementOperation(hash, static_cast<uint32_t>(operation));
    }
    ImGui::EndDisabled();
    if (!state.singleDirectory) {
        ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
    }
}

} // namespace Vesmer
