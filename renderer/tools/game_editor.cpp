/*
 * Draws the game editor's window and its configuration, textures and render tabs with Dear ImGui.
 * The configuration tab edits the records behind the targets in place and notes in a
 * GameEditorChanges which of them changed; applyGameEditorChanges must then be given those notes
 * to validate the user's record, ask for a save and publish the records to the shared queue state.
 * The textures tab works on the texture cache directly, from a copy of its settings taken under
 * the cache's lock. The render tab turns the frame timers into a plot and lists averages, pool use
 * and device properties. Many targets may be null, and the part that depends on such a target is
 * then left out.
 */
#include "tools/game_editor.h"

#include <imgui.h>

#include <algorithm>
#include <mutex>

#include "app/application_window.h"
#include "app/configuration.h"
#include "app/native_dialogs.h"
#include "app/queue_shared_state.h"
#include "app/timing.h"
#include "app/user_configuration.h"
#include "app/workload_queue.h"
#include "framebuffer/render_target.h"
#include "rhi/render_interface.h"
#include "shaders/shader_cache.h"
#include "shaders/shader_library.h"
#include "textures/texture_cache.h"
#include "tools/tool_layout.h"

namespace Vesmer {

// The order is that of GameEditorTargets::timers and of AverageTexts, so the three change
// together. The names also serve as the plot's widget IDs and must differ from one another.
const char* const FrameTimerNames[9] = {"Present", "Renderer", "Matching", "Workload", "Display List (API)",
                                        "Display List (CPU)", "Update Screen (API)", "Update Screen (VI Changed)",
                                        "Update Screen (CPU)"};

namespace {

constexpr const char* RestartText = "You must restart the application for this change to be applied.";

// These are used as format strings with two doubles, the average in milliseconds and the rate
// derived from it, so a new text needs exactly those two placeholders.
const char* const AverageTexts[9] = {
    "Average Present (OS): %fms (%.1f FPS)\n",
    "Average Renderer: %fms (%.1f FPS)\n",
    "Average Matching (CPU): %fms (%.1f FPS)\n",
    "Average Workload: %fms (%.1f FPS)\n",
    "Average Display List (API): %fms (%.1f FPS)\n",
    "Average Display List (CPU): %fms (%.1f FPS)\n",
    "Average Update Screen (API): %fms (%.1f FPS)\n",
    "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
    "Average Update Screen (CPU): %fms (%.1f FPS)\n",
};

// Taken from the first configuration tab drawn; the restart text compares with it.
int colorFormatBaseline = 3;

// A combo over an enumeration whose values are the positions of its names.
template <typename Enum, size_t N>
bool enumCombo(const char* label, Enum& value, const char* const (&names)[N]) {
    // Combo works on an int, so the value passes through a copy and is written back only on a
    // choice. The number of entries is deduced from the array, which makes the array the one place
    // to extend along with the enumeration.
    int index = static_cast<int>(value);
    const bool changed = ImGui::Combo(label, &index, names, static_cast<int>(N));
    if (changed) {
        value = static_cast<Enum>(index);
    }
    return changed;
}

void heading(const char* text) {
    ImGui::NewLine();
    ImGui::Separator();
    ImGui::Text("%s", text);
    ImGui::Separator();
}

// A text heading with its controls indented.
template <typename Body>
void group(const char* title, Body&& body) {
    // The body runs before this function returns, so callers can capture their locals by
    // reference.
    ImGui::Text("%s", title);
    ImGui::Indent();
    body();
    ImGui::Unindent();
}

const std::vector<NativeDialogs::Filter>& packFilters() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<NativeDialogs::Filter> filters{{"VSZ Files", "vsz"}};
    return filters;
}

// Dialog after dialog until one is cancelled.
template <typename Ask>
std::vector<std::filesystem::path> collectPaths(Ask&& ask) {
    std::vector<std::filesystem::path> paths;
    // An empty path means the dialog was cancelled. Picking two files and then cancelling returns
    // both; cancelling at once returns an empty list. The moved-from path is assigned anew by the
    // loop step before it is tested.
    for (std::filesystem::path path = ask(); !path.empty(); path = ask()) {
        paths.push_back(std::move(path));
    }
    return paths;
}

// Hands the paths over in a single call, each with an empty second field. An empty list is what
// "Unload textures" sends, so callers check for a cancelled dialog before coming here.
void loadPacks(TextureCache& cache, const std::vector<std::filesystem::path>& paths) {
    std::vector<ReplacementPackSource> sources;
    for (const std::filesystem::path& path : paths) {
        sources.push_back({path, ""});
    }
    cache.loadReplacementPacks(sources);
}

// Room right of a value for the longest label that follows one, in any tab.
float labelRoom() {
    // One width is shared by the tabs so that their value fields line up. A longer label added to
    // a tab has to be measured here instead, or it would be cut off.
    return toolLayout::labelWidth("Extended GBI Aspect Ratio Mode") + ImGui::GetStyle().ItemInnerSpacing.x;
}

// A checkbox with this label.
float checkboxWidth(const char* label) {
    // Adds up the square box, whose side is the frame height, the gap after it and the text, so
    // that the legend can tell whether the next checkbox still fits on the line.
    return ImGui::GetFrameHeight() + ImGui::GetStyle().ItemInnerSpacing.x + toolLayout::labelWidth(label);
}

} // namespace

// Sets up the size and place of the window, then lets the callback fill it with the tabs. The
// width is computed from the text sizes, so it follows the font and the style.
void drawGameEditorWindow(const std::function<void()>& tabs) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The widest value is the resolution mode's combo.
    const float value = toolLayout::labelWidth("Window Integer Scale") + 2.0f * style.FramePadding.x +
                        ImGui::GetFrameHeight();
    const float width = labelRoom() + value + style.ScrollbarSize + 2.0f * style.WindowPadding.x;
    // At least the title, the tabs and a dozen lines; at first as high as the display
    // leaves room for, up to 720 pixels.
    const float height =
        2.0f * ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y + 12.0f * ImGui::GetFrameHeightWithSpacing();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float gap = 20.0f;
    // The window goes to the upper right corner of the work area, a gap away from its edges. With
    // a work area 1920 wide starting at 0 and a window 500 wide, x is 1400.
    const ImVec2 place(viewport->WorkPos.x + viewport->WorkSize.x - width - gap, viewport->WorkPos.y + gap);
    toolLayout::sizeNextToolWindow(ImVec2(width, height), place,
                                   ImVec2(width, std::min(720.0f, viewport->WorkSize.y - 2.0f * gap)));
    if (ImGui::Begin("Game editor", nullptr, 0)) {
        // A negative item width tells Dear ImGui to end widgets that far from the right edge,
        // which leaves the labels their room at whatever width the window has.
        ImGui::PushItemWidth(-labelRoom());
        tabs();
        ImGui::PopItemWidth();
    }
    // End is due even when Begin returns false for a collapsed window, so it stands outside the
    // condition.
    ImGui::End();
}

// Writes the widgets' results straight into the configuration records and raises flags in
// `changes`; nothing is validated for good, saved or published here. targets.userConfig must be
// set, while the emulator and enhancement records may be null and then have no section.
void drawConfigurationTab(GameEditorTargets& targets, GameEditorChanges& changes) {
    UserConfiguration& user = *targets.userConfig;
    // The value 3 is one past the last colour format and means that no baseline has been taken
    // yet. It has to be captured before the widgets below can alter the setting.
    if (colorFormatBaseline == 3) {
        colorFormatBaseline = static_cast<int>(user.internalColorFormat);
    }
    heading("User Configuration (persistent)");

    static const char* const apis[] = {"D3D12", "Vulkan", "Metal", "Automatic"};
    // The flags are gathered with |= and not with a short-circuiting or, because the call on the
    // right also draws the widget. It must run in each frame, even after an earlier widget has
    // reported a change.
    changes.persistent |= enumCombo("Graphics API", user.graphicsAPI, apis);
    // The chosen API is resolved first, so that "Automatic" is compared by the API it leads to.
    // The restart text stays away when that is the one already in use.
    if (!isGraphicsAPISupported(user.graphicsAPI)) {
        ImGui::TextWrapped("This API is not available on this platform!");
    } else if (static_cast<int>(resolveGraphicsAPI(user.graphicsAPI)) != targets.inspectorAPI) {
        ImGui::TextWrapped("%s", RestartText);
    }

    static const char* const resolutions[] = {"Original", "Window Integer Scale", "Manual"};
    if (enumCombo("Resolution Mode", user.resolution, resolutions)) {
        // A change that affects the size of the picture raises both flags; applyGameEditorChanges
        // passes the second one on when it publishes the record.
        changes.persistent = changes.resolution = true;
    }
    double multiplier = user.resolutionMultiplier;
    if (user.resolution == UserConfiguration::Resolution::Manual &&
        ImGui::InputDouble("Resolution Multiplier", &multiplier, 0.0, 0.0, "%.6f")) {
        // While the field is active Dear ImGui hands its text back in every frame in which it
        // differs from the value; a value that validation clamps would otherwise count as a new
        // change in each frame (resizing the targets every time and never settling to be saved).
        UserConfiguration edited = user;
        edited.resolutionMultiplier = multiplier;
        edited.validate();
        if (edited.resolutionMultiplier != user.resolutionMultiplier) {
            // The typed value is stored unclamped; the copy served just to find out whether
            // validation would leave a real difference. applyGameEditorChanges validates the
            // record itself afterwards.
            user.resolutionMultiplier = multiplier;
            changes.persistent = changes.resolution = true;
        }
    }
    changes.persistent |= ImGui::InputInt("Downsample Multiplier", &user.downsampleMultiplier, 1, 100);

    static const char* const antialiasingNames[] = {"None", "MSAA 2X", "MSAA 4X", "MSAA 8X"};
    const bool sampleLocations = targets.device != nullptr && targets.device->getCapabilities().sampleLocations;
    ImGui::BeginDisabled(!sampleLocations);
    // The setting indexes the name table, so it is first forced into the four entries.
    const int antialiasing = std::clamp(static_cast<int>(user.antialiasing), 0, 3);
    if (ImGui::BeginCombo("Antialiasing", antialiasingNames[antialiasing])) {
        // Starts with one sample per pixel, so without a device "None" is the choice that remains.
        RenderSampleCounts supported = RenderSampleCount::COUNT_1;
        if (targets.device != nullptr) {
            const bool hdr = targets.shaderLibrary != nullptr && targets.shaderLibrary->usesHDR;
            // Colour and depth targets are rendered together, so a sample count has to be
            // supported by both formats. If colour allows 1, 2, 4 and 8 and depth allows 1, 2 and
            // 4, the intersection drops "MSAA 8X" from the list.
            supported = targets.device->getSampleCountsSupported(RenderTarget::colorBufferFormat(hdr)) &
                targets.device->getSampleCountsSupported(RenderTarget::depthBufferFormat());
        }
        for (int i = 0; i < 4; ++i) {
            const uint32_t count = sampleCountOf(static_cast<UserConfiguration::Antialiasing>(i));
            // The supported counts form a bit mask, tested with the bit of this entry's count.
            // Entries are skipped and not renumbered, so i remains the enumeration value.
            if ((supported & count) == 0) {
                continue;
            }
            const bool isSelected = i == antialiasing;
            if (ImGui::Selectable(antialiasingNames[i], isSelected)) {
                user.antialiasing = static_cast<UserConfiguration::Antialiasing>(i);
                changes.persistent = true;
            }
            if (isSelected) {
                ImGui::SetItemDefaultFocus();
            }
        }
        // EndCombo belongs to a BeginCombo that returned true, whereas EndDisabled after it is
        // needed on both paths.
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();

    static const char* const filterings[] = {"Nearest", "Linear", "Pixel Scaling"};
    changes.persistent |= enumCombo("Filtering", user.filtering, filterings);
    static const char* const aspects[] = {"Original", "Expand", "Manual"};
    if (enumCombo("Aspect Ratio Mode", user.aspectRatio, aspects)) {
        changes.persistent = changes.resolution = true;
    }
    // The field is drawn in manual mode alone, as the test before && stops the call otherwise. The
    // typed ratio goes straight into the record and is validated when the changes are applied.
    if (user.aspectRatio == UserConfiguration::AspectRatio::Manual &&
        ImGui::InputDouble("Aspect Ratio", &user.aspectTarget, 0.0, 0.0, "%.6f")) {
        changes.persistent = changes.resolution = true;
    }
    changes.persistent |= enumCombo("Extended GBI Aspect Ratio Mode", user.extAspectRatio, aspects);
    if (user.extAspectRatio == UserConfiguration::AspectRatio::Manual) {
        changes.persistent |= ImGui::InputDouble("Extended GBI Aspect Ratio", &user.extAspectTarget, 0.0, 0.0, "%.6f");
    }
    static const char* const upscales[] = {"Original", "Scaled Only", "All"};
    changes.persistent |= enumCombo("Upscale 2D Mode", user.upscale2D, upscales);
    static const char* const rates[] = {"Original", "Display", "Manual"};
    changes.persistent |= enumCombo("Refresh Rate Mode", user.refreshRate, rates);
    if (user.refreshRate == UserConfiguration::RefreshRate::Manual) {
        changes.persistent |= ImGui::InputInt("Refresh Rate Target", &user.refreshRateTarget, 1, 100);
    }
    static const char* const colorFormats[] = {"Standard", "High", "Automatic"};
    changes.persistent |= enumCombo("Color Format", user.internalColorFormat, colorFormats);
    // Compared with the format in place when the tab was first drawn, so going back to that choice
    // makes the restart text disappear.
    if (static_cast<int>(user.internalColorFormat) != colorFormatBaseline) {
        ImGui::TextWrapped("%s", RestartText);
    }
    static const char* const resolves[] = {"Disabled", "Enabled", "Automatic"};
    if (enumCombo("Hardware Resolve", user.hardwareResolve, resolves)) {
        changes.persistent = true;
        if (targets.shaderLibrary != nullptr) {
            // The shader library gets its switch at once and not through the published record.
            // "Automatic" counts as enabled here; just "Disabled" turns it off.
            targets.shaderLibrary->hardwareResolve = user.hardwareResolve != UserConfiguration::HardwareResolve::Disabled;
        }
    }
    changes.persistent |= ImGui::Checkbox("Three-Point Filtering", &user.threePointFiltering);
    changes.persistent |= ImGui::Checkbox("High Performance State", &user.idleWorkActive);

    if (targets.emulatorConfig != nullptr) {
        // A reference to the caller's record, so the checkboxes change it immediately; the flag
        // merely asks for it to be published.
        EmulatorConfiguration& emulator = *targets.emulatorConfig;
        heading("Emulator Configuration (not persistent)");
        group("Dither", [&] {
            changes.emulator |= ImGui::Checkbox("Post Blend Noise", &emulator.ditherNoise);
            changes.emulator |= ImGui::Checkbox("Post Blend Noise Negative", &emulator.ditherNoiseNegative);
        });
        group("Framebuffer", [&] {
            changes.emulator |= ImGui::Checkbox("Render to RAM", &emulator.framebufferRenderToRAM);
            changes.emulator |= ImGui::Checkbox("Copy with GPU", &emulator.framebufferCopyWithGPU);
        });
    }

    if (targets.enhancementConfig != nullptr) {
        EnhancementConfiguration& enhancement = *targets.enhancementConfig;
        heading("Enhancement Configuration (not persistent)");
        // The display-list side reads the unmarked settings from this record itself.
        group("Framebuffer", [&] { ImGui::Checkbox("Reinterpretation Fix ULS", &enhancement.reinterpretationFixULS); });
        group("Presentation", [&] {
            static const char* const modes[] = {"Console", "Skip Buffering", "Present Early"};
            // Dear ImGui hides what follows "##" but keeps it in the widget's identity, so the
            // combo shows "Mode" and cannot clash with another widget of that label.
            changes.enhancement |= enumCombo("Mode##Presentation", enhancement.presentationMode, modes);
        });
        group("Rect", [&] { changes.enhancement |= ImGui::Checkbox("Fix LR with Scissor", &enhancement.rectFixLRWithScissor); });
        group("F3DEX", [&] { ImGui::Checkbox("Force Branch", &enhancement.f3dexForceBranch); });
        group("S2DEX", [&] {
            ImGui::Checkbox("Fix Bilerp Mismatch", &enhancement.s2dexFixBilerpMismatch);
            ImGui::Checkbox("Framebuffer Fast Path", &enhancement.framebufferFastPath);
        });
        group("Textures", [&] { changes.enhancement |= ImGui::Checkbox("Scale LOD", &enhancement.texturesScaleLOD); });
    }
}

// Second half of an edit: takes the flags drawConfigurationTab raised and passes the matching
// records on. It may be called with no flag set and then does nothing.
void applyGameEditorChanges(GameEditorTargets& targets, const GameEditorChanges& changes, bool& saveRequested) {
    QueueSharedState* shared = targets.sharedState;
    if (changes.persistent && targets.userConfig != nullptr) {
        // Raised here and not cleared, so a request still pending from an earlier frame survives.
        // The emulator and enhancement branches do not raise it, as those settings are not
        // persistent.
        saveRequested = true;
        // Validation comes before publishing, so that the shared state receives the corrected
        // values. It also runs without a shared state, since the record is still to be saved.
        targets.userConfig->validate();
        if (shared != nullptr) {
            shared->publishUserConfiguration(*targets.userConfig, changes.resolution);
        }
    }
    if (changes.enhancement && targets.enhancementConfig != nullptr && shared != nullptr) {
        shared->publishEnhancementConfiguration(*targets.enhancementConfig);
    }
    if (changes.emulator && targets.emulatorConfig != nullptr && shared != nullptr) {
        shared->publishEmulatorConfiguration(*targets.emulatorConfig);
    }
}

// Shows the loaded packs and their defaults and offers the buttons that load, save, unload and
// dump textures. Without a texture cache the tab is empty.
void drawTexturesTab(GameEditorTargets& targets) {
    if (targets.textureCache == nullptr) {
        return;
    }
    TextureCache& cache = *targets.textureCache;
    std::vector<ReplacementPackSource> packs;
    bool singleDirectory = false;
    uint32_t defaultShift = 0;
    uint32_t defaultOperation = 0;
    {
        // The lock covers just the copying of these four values. The widgets and the native
        // dialogs below, which can stay open for long, run after it is released.
        std::lock_guard lock(cache.textureMapMutex);
        const ReplacementMap& map = cache.textureMap.replacementMap;
        packs = map.packSources;
        singleDirectory = map.singleDirectoryPack;
        defaultShift = map.database.configuration.defaultShift;
        defaultOperation = map.database.configuration.defaultOperation;
    }
    for (const ReplacementPackSource& pack : packs) {
        ImGui::TextWrapped("Texture replacement path: %s", pack.path.string().c_str());
    }
    if (!packs.empty()) {
        // The defaults are shown for other kinds of packs too, but greyed out; the flag comes from
        // the copy, so it holds for the whole frame.
        ImGui::BeginDisabled(!singleDirectory);
        static const char* const shifts[] = {"None", "Half"};
        // Limits the stored value to the combo's entries; a stored 2 is shown as "Half". The
        // limited value goes back to the cache only when the developer picks an entry.
        int shift = static_cast<int>(std::min<uint32_t>(defaultShift, 1));
        if (ImGui::Combo("Default Shift", &shift, shifts, 2)) {
            cache.setReplacementDefaultShift(static_cast<uint32_t>(shift));
        }
        static const char* const operations[] = {"Preload", "Stream", "Stall"};
        int operation = static_cast<int>(std::min<uint32_t>(defaultOperation, 2));
        if (ImGui::Combo("Default Operation", &operation, operations, 3)) {
            cache.setReplacementDefaultOperation(static_cast<uint32_t>(operation));
        }
        // Tests the combo's local value, so the text follows a new choice in the same frame,
        // before the copy from the cache is taken again.
        if (operation != 1) {
            ImGui::TextWrapped("Operation modes other than 'Stream' are not good for performance.");
            ImGui::TextWrapped("Only set this if you know what you're doing!");
        }
        ImGui::EndDisabled();
        if (!singleDirectory) {
            ImGui::TextWrapped("Properties can only be edited when loading a texture pack as a single directory.");
        }
    }

    // The buttons below take up to four lines in the narrowest window.
    ImGui::BeginChild("##textureReplacements",
                      ImVec2(0.0f, ImGui::GetContentRegionAvail().y - 4.0f * ImGui::GetFrameHeightWithSpacing()));
    // EndChild is required whatever BeginChild returned.
    ImGui::EndChild();

    using toolLayout::buttonWidth;
    using toolLayout::sameLineIfFits;
    // The dump folder doubles as the switch: an empty path means that dumping is off. The state is
    // read once, so the button's label and its effect agree within the frame.
    const bool dumping = targets.dumpFolder != nullptr && !targets.dumpFolder->empty();
    const char* dumpLabel = dumping ? "Stop dumping textures" : "Start dumping textures";
    // The results of this row are collected first and acted on afterwards, so the four buttons are
    // laid out before a dialog can hold up the frame.
    const bool loadPack = ImGui::Button("Load pack");
    sameLineIfFits(buttonWidth("Load directory"));
    const bool loadDirectory = ImGui::Button("Load directory");
    sameLineIfFits(buttonWidth("Save directory"));
    const bool saveDirectory = ImGui::Button("Save directory");
    sameLineIfFits(buttonWidth(dumpLabel));
    const bool dump = ImGui::Button(dumpLabel);
    // At most one button can be pressed in a frame, so one chain serves the row. A cancelled
    // dialog returns an empty path and leaves the loaded packs as they are.
    if (loadPack) {
        const std::filesystem::path path = NativeDialogs::openFile(packFilters());
        if (!path.empty()) {
            loadPacks(cache, {path});
        }
    } else if (loadDirectory) {
        const std::filesystem::path path = NativeDialogs::pickFolder();
        if (!path.empty()) {
            loadPacks(cache, {path});
        }
    } else if (saveDirectory) {
        cache.saveReplacementDatabase();
    } else if (dump && targets.dumpFolder != nullptr) {
        // Stopping clears the path. Starting stores what the folder dialog returns, so cancelling
        // it leaves the path empty and dumping off.
        if (dumping) {
            targets.dumpFolder->clear();
        } else {
            *targets.dumpFolder = NativeDialogs::pickFolder();
            if (targets.dumpedHashes != nullptr) {
                // The set of dumped hashes starts afresh along with the newly chosen folder.
                targets.dumpedHashes->clear();
            }
        }
    }
    if (singleDirectory) {
        sameLineIfFits(buttonWidth("Remove unused entries"));
        if (ImGui::Button("Remove unused entries")) {
            cache.removeUnusedReplacementEntries();
        }
    }
    if (!packs.empty()) {
        sameLineIfFits(buttonWidth("Unload textures"));
        if (ImGui::Button("Unload textures")) {
            // Loading an empty list of packs is how the present ones are removed.
            cache.loadReplacementPacks(std::vector<ReplacementPackSource>{});
        }
    }
    // Unlike "Load pack", this asks again until a dialog is cancelled and then loads the collected
    // files together. "Load directories" does the same with folders.
    if (ImGui::Button("Load packs")) {
        const std::vector<std::filesystem::path> paths =
            collectPaths([] { return NativeDialogs::openFile(packFilters()); });
        if (!paths.empty()) {
            loadPacks(cache, paths);
        }
    }
    sameLineIfFits(buttonWidth("Load directories"));
    if (ImGui::Button("Load directories")) {
        const std::vector<std::filesystem::path> paths = collectPaths([] { return NativeDialogs::pickFolder(); });
        if (!paths.empty()) {
            loadPacks(cache, paths);
        }
    }
}

// Plots several series over one millisecond axis, with a legend that shows and hides them. The
// visibility lives in the window's Dear ImGui storage under IDs made from the title and the series
// name, so it outlasts the frame without a variable here.
void drawFramePlot(const char* title, const std::vector<FramePlotSeries>& series, const bool* hiddenAtFirst) {
    ImGui::PushID(title);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID shownOnce = ImGui::GetID("##initialised");
    // Runs once per title and writes the starting visibility. Without the marker the defaults
    // would overwrite the developer's clicks in each frame. hiddenAtFirst may be null, which shows
    // the whole set; otherwise it needs an entry per series.
    if (!storage->GetBool(shownOnce, false)) {
        storage->SetBool(shownOnce, true);
        for (size_t i = 0; i < series.size(); ++i) {
            storage->SetBool(ImGui::GetID(series[i].name), hiddenAtFirst == nullptr || !hiddenAtFirst[i]);
        }
    }
    ImGui::Text("%s", title);
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = 160.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Reserves the plot's area in the layout, as drawing through the draw list moves no cursor.
    // The width is held at 1 or more because Dear ImGui does not accept an item of zero size here.
    ImGui::InvisibleButton("##plot", ImVec2(std::max(width, 1.0f), height));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    drawList->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height), ImGui::GetColorU32(ImGuiCol_FrameBg));
    // The axis runs from 0 to 20 ms at first and grows to the largest shown sample.
    float top = 20.0f;
    // Hidden series are left out, so switching off a line with high peaks lets the axis shrink
    // again. It does not go below 20, which also keeps the divisions by it well defined.
    for (size_t i = 0; i < series.size(); ++i) {
        if (storage->GetBool(ImGui::GetID(series[i].name), true)) {
            for (float value : series[i].values) {
                top = std::max(top, value);
            }
        }
    }
    drawList->AddText(origin, ImGui::GetColorU32(ImGuiCol_Text), "ms");
    for (size_t i = 0; i < series.size(); ++i) {
        const FramePlotSeries& line = series[i];
        // A line needs two points; the test also guards the step below, which would divide by zero
        // for a single sample.
        if (!storage->GetBool(ImGui::GetID(line.name), true) || line.values.size() < 2) {
            continue;
        }
        // The hue follows the position among up to nine series and not the count of visible ones,
        // so a line keeps its colour while others are switched.
        const ImU32 color = ImColor::HSV(static_cast<float>(i) / 9.0f, 0.7f, 0.9f);
        const float step = width / static_cast<float>(line.values.size() - 1);
        for (size_t x = 1; x < line.values.size(); ++x) {
            // Screen y grows downwards, hence the 1 minus. With the axis at 20 ms and a height of
            // 160, a sample of 5 ms lies 120 pixels below the top edge.
            const ImVec2 a(origin.x + step * static_cast<float>(x - 1), origin.y + height * (1.0f - line.values[x - 1] / top));
            const ImVec2 b(origin.x + step * static_cast<float>(x), origin.y + height * (1.0f - line.values[x] / top));
            drawList->AddLine(a, b, color);
        }
    }
    // The legend, three to a line as far as they fit: a click switches a series.
    for (size_t i = 0; i < series.size(); ++i) {
        // Entries 0, 3 and 6 begin a new line; the others stay on the current one if their
        // checkbox fits.
        if (i % 3 != 0) {
            toolLayout::sameLineIfFits(checkboxWidth(series[i].name));
        }
        const ImGuiID id = ImGui::GetID(series[i].name);
        bool shown = storage->GetBool(id, true);
        if (ImGui::Checkbox(series[i].name, &shown)) {
            // The lines above are already drawn at this point, so a click shows in the plot from
            // the next frame on.
            storage->SetBool(id, shown);
        }
    }
    ImGui::PopID();
}

// Copies the timer's ring of samples into a plain list, starting at index() and wrapping at the
// end. With size 4 and index 1 the order is 1, 2, 3, 0. An empty timer skips the loop, so the
// remainder is not taken by zero.
std::vector<float> timerSamples(const SampleTimer& timer) {
    std::vector<float> values;
    const uint32_t size = timer.size();
    const uint32_t start = timer.index();
    for (uint32_t k = 0; k < size; ++k) {
        values.push_back(static_cast<float>(timer.sample((start + k) % size)));
    }
    return values;
}

// Plots the timers that are present and prints the figures of the cache, the queue, the window and
// the device.
void drawRenderTab(GameEditorTargets& targets) {
    std::vector<FramePlotSeries> series;
    // `shown` and `hidden` are packed like `series`, without gaps for missing timers, so they are
    // indexed by position in the series and not by timer number.
    const SampleTimer* shown[9] = {};
    bool hidden[9] = {};
    for (int i = 0; i < 9; ++i) {
        const SampleTimer* timer = targets.timers[i];
        if (timer == nullptr) {
            continue;
        }
        FramePlotSeries& line = series.emplace_back();
        line.name = FrameTimerNames[i];
        line.values = timerSamples(*timer);
        // The entry was just appended, so its position is size minus one. If timers 0 and 2 are
        // missing, timer 6 lands at position 4, and that is the one hidden at first.
        hidden[series.size() - 1] = i == 6;  // "Update Screen (API)"
        shown[series.size() - 1] = timer;
    }
    drawFramePlot("Frametimes", series, hidden);
    // i walks the nine timers for their texts while s walks the packed array. s advances for
    // present timers alone, by the same test as above, which keeps the two in step.
    for (int i = 0, s = 0; i < 9; ++i) {
        if (targets.timers[i] == nullptr) {
            continue;
        }
        const double average = shown[s++]->average();
        // The rate is 1000 divided by the milliseconds: 16 ms gives 62.5 FPS. A timer without a
        // positive average shows 0 and avoids the division.
        ImGui::TextWrapped(AverageTexts[i], average, average > 0.0 ? 1000.0 / average : 0.0);
    }
    ImGui::NewLine();
    if (targets.textureCache != nullptr) {
        uint64_t used = 0;
        uint64_t cached = 0;
        uint64_t limit = 0;
        targets.textureCache->getPoolStats(used, cached, limit);
        // The pool figures are divided by 1024 * 1024, so 268435456 shows as 256.0 MB.
        ImGui::Text("Texture Pool Used: %.1f MB\n", double(used) / 1048576.0);
        ImGui::Text("Texture Pool Cached: %.1f MB\n", double(cached) / 1048576.0);
        ImGui::Text("Texture Pool Limit: %1.f MB\n", double(limit) / 1048576.0);
        ImGui::Text("Average Texture Stream: %fms\n", double(targets.textureCache->getAverageStreamLoadTime()) / 1000.0);
    }
    ImGui::NewLine();
    if (targets.shaderCache != nullptr) {
        ImGui::Text("Specialized Shaders: %u", targets.shaderCache->shaderCount());
    }
    ImGui::NewLine();
    if (targets.workloadQueue != nullptr) {
        // Checkbox needs a plain bool to point at, so the shared flag is loaded into a local and
        // stored back after the widget.
        bool only = targets.workloadQueue->ubershadersOnly.load();
        ImGui::Checkbox("Ubershaders Only", &only);
        targets.workloadQueue->ubershadersOnly.store(only);
        bool visible = targets.workloadQueue->ubershadersVisible.load();
        ImGui::Checkbox("Ubershaders Visible", &visible);
        targets.workloadQueue->ubershadersVisible.store(visible);
    }
    ImGui::NewLine();
    static const char* const apiNames[] = {"D3D12", "Vulkan", "Metal"};
    const int api = targets.inspectorAPI;
    // The number is checked against the three names before the lookup, so one outside them prints
    // "Unknown".
    ImGui::Text("Graphics API: %s", api >= 0 && api <= 2 ? apiNames[api] : "Unknown");
    if (targets.window != nullptr) {
        ImGui::Text("Display Refresh Rate (OS): %d\n", static_cast<int>(targets.window->refreshRate()));
    }
    if (targets.device != nullptr) {
        const RenderDeviceCapabilities& caps = targets.device->getCapabilities();
        // The swap chain's own rate is asked for only when the device reports display timing. It
        // may differ from the window's rate above, so both are listed.
        if (caps.displayTiming && targets.swapChain != nullptr) {
            ImGui::Text("Display Refresh Rate (RHI): %d\n", static_cast<int>(targets.swapChain->getRefreshRate()));
        }
        const RenderDeviceDescription& description = targets.device->getDescription();
        ImGui::Text("Vendor ID: 0x%08x", description.vendorId);
        // The cast makes the argument match %llx on platforms where the 64-bit type is not
        // unsigned long long.
        ImGui::Text("Driver Version: 0x%016llx", static_cast<unsigned long long>(description.driverVersion));
        ImGui::Text("Raytracing: %d", caps.raytracing ? 1 : 0);
        ImGui::Text("Raytracing State Update: %d", caps.raytracingStateUpdate ? 1 : 0);
        ImGui::Text("Sample Locations: %d", caps.sampleLocations ? 1 : 0);
        ImGui::Text("Descriptor Indexing: %d", caps.descriptorIndexing ? 1 : 0);
        ImGui::Text("Scalar Block Layout: %d", caps.scalarBlockLayout ? 1 : 0);
        ImGui::Text("Present Wait: %d", caps.presentWait ? 1 : 0);
        ImGui::Text("Display Timing: %d", caps.displayTiming ? 1 : 0);
        ImGui::Text("Prefer HDR: %d", caps.preferHDR ? 1 : 0);
    }
}

} // namespace Vesmer
