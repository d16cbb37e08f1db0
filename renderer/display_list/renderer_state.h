#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/rdram_view.h"
#include "common/timing.h"
#include "common/vi.h"
#include "common/draw_attributes.h"
#include "common/draw_call.h"
#include "framebuffer/framebuffer_operation.h"
#include "display_list/texture_manager.h"
#include "tools/frame_debugger.h"

namespace Vesmer {

class Application;
class ApplicationWindow;
class BufferUploader;
class DisplayListWalker;
class PresentQueue;
class RDP;
class RSP;
class RenderDevice;
class RenderSwapChain;
class ShaderCache;
class ShaderLibrary;
class TextureCache;
struct EmulatorConfiguration;
struct PresentEntry;
struct QueueSharedState;
struct RenderWorker;
struct EnhancementConfiguration;
struct Framebuffer;
class DrawDataDescriptorSets;
class FramebufferManager;
class FramebufferRenderer;
class FramebufferStoragePool;
class RenderFramebufferManager;
class RenderTarget;
class RenderTargetManager;
struct PresetEditors;
struct PresetLibraries;
class WorldOverlay;
struct RDPTile;
struct FramebufferPair;
struct GameEditorTargets;
struct ProjectionGroup;
struct UserConfiguration;
struct Workload;
class WorkloadQueue;

// What the Application hands the renderer state at set-up; nothing here is owned.
struct RendererSetup {
    Application* application = nullptr;
    ApplicationWindow* window = nullptr;
    DisplayListWalker* walker = nullptr;
    RenderDevice* device = nullptr;
    RenderSwapChain* swapChain = nullptr;
    RenderWorker* framebufferGraphicsWorker = nullptr;
    const ShaderLibrary* shaderLibrary = nullptr;
    // The first two take the frame's draw data, the third its tile records.
    BufferUploader* uploaders[3] = {};
    WorkloadQueue* workloadQueue = nullptr;
    PresentQueue* presentQueue = nullptr;
    QueueSharedState* sharedState = nullptr;
    ShaderCache* shaderCache = nullptr;
    TextureCache* textureCache = nullptr;
    const EmulatorConfiguration* emulatorConfig = nullptr;
    const EnhancementConfiguration* enhancementConfig = nullptr;
    const UserConfiguration* userConfig = nullptr;
    SampleTimer* displayListTimer = nullptr;   // "Display List (API)"
    SampleTimer* screenUpdateTimer = nullptr;  // "Update Screen (API)"
    uint32_t graphicsAPI = 4;  // 0 D3D12, 1 Vulkan
};

// Whether the colour combiner reads texel 0 or texel 1 (texel is 0 or 1) with this
// combine word (first command word in the low half) and other-mode high word.
bool combinerUsesTexel(uint64_t combine, uint32_t otherModeH, uint32_t texel, bool separateTexels);
// Both answers at once: bit 0 set when texel 0 is read, bit 1 when texel 1 is.
uint32_t combinerTexelUse(uint64_t combine, uint32_t otherModeH, bool separateTexels);
// The coordinate scale of a tile's shift field.
float tileShiftScale(uint8_t shift);
// Whether a tile that can address this many texels reads past what TMEM holds.
bool tileOverflowsTMEM(const TileDescriptor& tile, uint32_t sampleWidth, uint32_t sampleHeight);

// The one object every display-list command handler receives. It owns the RSP
// and RDP states, builds the pending draw call from the attributes they mark,
// closes draws into the workload being recorded and raises the console's SP and
// DP interrupts. Everything here runs on the thread that delivers display lists.
class RendererState {
    // First, so it exists before the states built from it.
    RDRAMView m_rdram;

public:
    using CheckInterrupts = void (*)();

    // Deepest nesting of display-list calls a walk follows; a deeper call ends
    // the walk (a list that calls itself would otherwise grow the stack for ever).
    static constexpr size_t MaxCallDepth = 1024;

    // rdram and rdramSize describe the host's console-memory view; every console
    // read and write goes through it.
    RendererState(uint8_t* rdram, uint64_t rdramSize, uint32_t* miInterrupt, CheckInterrupts checkInterrupts);
    ~RendererState();
    RendererState(const RendererState&) = delete;
    RendererState& operator=(const RendererState&) = delete;

    // renderer_state.cpp
    // Keeps the record and makes the state's own GPU pieces (draw-data sets, framebuffer
    // renderer, GPU framebuffers) on its device, with the multisampling and colour precision
    // the configuration and the device allow.
    void setup(const RendererSetup& record);
    // After an antialiasing change, with the queues idle: the targets and dummies go and are
    // made again at the new sample count when next needed.
    void updateMultisampling();
    // The shaders' sample-count shift from the render targets' sample count (1, 2, 4, 8 only).
    void updateSampleCountShift();
    void markDrawAttributeChanged(uint32_t attribute) { drawAttributeChanges.set(attribute); }
    void markDrawAttributeChanged(DrawAttribute attribute) { drawAttributeChanges.set(attribute); }
    void raiseSPInterrupt();
    void raiseDPInterrupt();
    const RDRAMView& rdram() const { return m_rdram; }
    // The host address of [offset, offset + length) of console memory, or null
    // (reported once) when it is not all inside.
    const uint8_t* fromRDRAM(uint64_t offset, uint64_t length, const char* what) const;
    // A call: false (with one line) when the calls already nest MaxCallDepth deep.
    bool pushDisplayList(const uint8_t* cursor);
    // The return cursor of the innermost call, or null when there is none.
    const uint8_t* popDisplayList();
    // Continues the walk at this console offset (the walker adds 8 after the
    // handler, so the cursor becomes the target minus 8).
    void jumpTo(const uint8_t*& cursor, uint32_t offset) const;
    // Moves the cursor to the next command of an HLE list; ends the walk with one
    // line (false, cursor null) when that command is not in console memory.
    bool nextCommand(const uint8_t*& cursor) const;
    void setExtendedOpcode(uint8_t opcode);
    void clearExtendedOpcode();
    // 0 would be a frame period of nothing: it means no override, as 0xFFFF does.
    void setExtendedRefreshRate(uint16_t rate) { extendedRefreshRate = rate == 0 ? 0xFFFF : rate; }
    void setExtendedRenderToRAM(uint8_t value) { extendedRenderToRAM = value; }
    void setExtendedScale(float scale) { extendedScale = scale; }
    void setExtendedAddressing(bool enabled) { extendedAddressing = enabled; }
    void endFrame();
    void advanceRendererFrame();

    // frame_submission.cpp: the end of a frame (full sync). Validates the frame's tiles, keys
    // its draws (new keys go to the shader cache), uploads its draw data, hands its textures
    // over, renders it to console memory when asked, applies the presets and queues it.
    void submitFrame();
    // The developer-mode warnings of tiles that cannot sample as the console does, and the
    // texel windows of tiles that overflow TMEM or sample a tile copy.
    void validateTextureTiles(Workload& workload, bool developerMode) const;
    // Fills the key of every draw and appends its key and RDP parameters to the frame's lists.
    void keyDraws(Workload& workload, bool developerMode);
    // Replays the pair's loads into TMEM in order, draw by draw, and hands each draw's tiles to
    // the texture manager. The cursors index the frame's load and tile lists and only grow.
    void processPairTextures(Workload& workload, uint32_t pairIndex, uint32_t& loadCursor, uint32_t& tileCursor);
    // A tile that reads a framebuffer copy as another format or pixel size: the pair first makes
    // the converted copy, which the tile then samples.
    void queueReinterpretation(Workload& workload, FramebufferPair& pair, const DrawCall& draw, DrawCallTile& tile);
    // The configuration's switch, unless an extended command of this frame overrode it.
    bool renderToRAMEnabled() const;

    // render_to_ram.cpp: the frame's pairs rendered into render targets on the framebuffer
    // worker and written back to console memory.
    void renderFrameToRAM(Workload& workload, uint32_t& loadCursor, uint32_t& tileCursor);
    // The workload being recorded (the queue's write slot), or null before set-up.
    Workload* currentWorkload() const;

    // renderer_state_screen.cpp: screen updates.
    // One VI tick (fromSubmit false), or the early present of a finished frame (true): queues a
    // present entry when the VI registers changed or the scanned-out image did. While the frame
    // debugger holds a frame, a tick draws and presents that frame again instead.
    void updateScreen(const VI& vi, bool fromSubmit);
    // When the CPU drew into the tracked framebuffer the VI scans out, uploads its pixels and
    // queues their drawing into the target on the entry; true when the entry has that operation.
    bool uploadCPUDrawing(PresentEntry& entry, uint32_t address, uint32_t width, uint8_t siz);
    // Gives the entry the next present id and the newest workload id.
    void stampPresent(PresentEntry& entry, bool repeated);
    // Gives the workload the next workload id and the newest present id.
    void stampWorkload(Workload& workload, bool repeated);

    // app/game_editor_window.cpp: the developer's "Game editor" window over this workload,
    // inside one inspector frame when the inspector is open; its changes go to the worker threads
    // afterwards.
    void drawGameEditor(Workload& workload);
    // What the window edits and shows, from the set-up record.
    GameEditorTargets gameEditorTargets();

    // renderer_state_draw.cpp: draw-call recording.
    // Closes the pending draw when an attribute changed, and says so.
    bool flushIfAttributesChanged() {
        if (!drawAttributeChanges.any()) {
            return false;
        }
        flush();
        return true;
    }
    void flush();
    void updateDrawCall();
    // The draw's tiles from the RDP's tiles and combiner, and the loads it replays.
    void rebuildDrawTiles();
    void fillDrawTile(const TileDescriptor& tile, uint32_t tileNumber, DrawCallTile& record,
                      RDPTile& shaderTile) const;
    void closeFramebufferPair(uint32_t reason);
    // The framebuffers the closed pair drew into: their shape, whether they were reset since,
    // and what the GPU covers of them now.
    void trackPairFramebuffers(Workload& workload, uint32_t pairIndex);
    void movePendingUploads(FramebufferPair& pair);
    bool hasPendingUploads() const { return !pendingRAMUploads.empty() || !pendingRAMDiscards.empty(); }
    // The draws of one S2DEX background: a range opens for a key, and the draws
    // closed until it ends are listed together in the workload.
    void beginDrawRange(uint64_t key);
    void endDrawRange();
    // At the start of a display list after a frame rendered to RAM: snapshots the tracked
    // framebuffers for the workload thread and queues the uploads of those the CPU wrote.
    void checkFramebufferChanges();

    // renderer_state_lights.cpp: the console lights of lit draws and the estimated lights.
    // Adds the lights of the draw being closed to its group when it is lit.
    void accumulateDrawLights(const DrawCall& draw, ProjectionGroup& group) const;
    // With light estimation on, gives every perspective group of the workload its estimated light.
    void addEstimatedLights(Workload& workload) const;

    uint32_t* miInterrupt;
    CheckInterrupts checkInterrupts;
    uint32_t rdpHalf1 = 0;
    uint32_t rdpHalf2 = 0;
    std::unique_ptr<RSP> rsp;
    std::unique_ptr<RDP> rdp;
    // Framebuffers by address, and the state's own pieces for rendering frames to RAM; the GPU
    // ones are made by setup.
    std::unique_ptr<FramebufferManager> framebufferManager;
    std::unique_ptr<FramebufferStoragePool> framebufferStoragePool;
    std::unique_ptr<FramebufferRenderer> framebufferRenderer;
    std::unique_ptr<RenderTargetManager> renderTargetManager;
    std::unique_ptr<RenderFramebufferManager> renderFramebufferManager;
    std::unique_ptr<DrawDataDescriptorSets> drawDataDescriptorSets;
    uint64_t textureFrame = 0;
    std::vector<uint64_t> evictedHashes;  // by the texture cache in the last frame
    std::unique_ptr<RenderTarget> dummyDepthTarget;  // for pairs without a depth image
    DrawCall pendingDrawCall;
    DrawAttributeChanges drawAttributeChanges;
    DrawRange drawRange;
    bool hasLights = false;
    std::vector<FramebufferOperation> pendingRAMUploads;
    std::vector<uint32_t> pendingRAMDiscards;
    std::vector<const uint8_t*> returnStack;
    std::vector<Framebuffer*> changedFramebuffers;
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    bool checkFramebuffersPending = true;
    uint32_t lastWorkloadIndex = 0;
    VI lastVI;  // of the last screen update
    uint64_t screenHash = 0;
    uint32_t viCountSinceFrame = 0;
    VIHistory viHistory;
    std::unique_ptr<PresetLibraries> presets;  // scene, draw-call, material and light presets
    // The presets' editors and the shapes they draw in the world, which the game editor draws
    // with drawPresetWindows.
    std::unique_ptr<PresetEditors> presetEditors;
    std::unique_ptr<WorldOverlay> worldOverlay;
    FrameDebugger frameDebugger;
    int32_t freeCameraMouse[2] = {0, 0};  // the mouse at the free camera's last update
    SampleTimer displayListTimer{120};
    SampleTimer updateScreenTimer{120};
    SampleTimer viChangedTimer{120};
    // Texture hashes of the frame's tiles, and the folder texture dumps go to (empty: dumping
    // is off); the editor sets and clears the folder.
    TextureManager textureManager;
    std::filesystem::path dumpFolder;
    // When on, every perspective group of a submitted frame gets one light of the renderer's
    // own, placed lightEstimationDistance away along the group's dominant console light.
    bool lightEstimationEnabled = false;
    float lightEstimationIntensity = 1.5f;
    float lightEstimationDistance = 25000.0f;
    // Set by the game editor when it changed the user configuration; the Application saves it
    // once the workload thread took the change over, and clears this.
    bool configurationEdited = false;
    uint64_t workloadCounter = 0;  // id of the last stamped workload
    uint64_t presentCounter = 0;   // id of the last stamped present entry
    uint32_t sampleCountShift = 0;
    RendererSetup setupRecord;
    uint16_t extendedRefreshRate = 0xFFFF;  // 0xFFFF: none
    uint8_t extendedRenderToRAM = 0xFF;     // 0xFF: none, else 0 or 1
    bool vertexTestOpen = false;
    float extendedScale = 1.0f;
    bool extendedAddressing = false;  // addresses with bit 31 set keep 31 bits
};

} // namespace Vesmer
